%SAVEBLOCKVOLUME  Save a volume, vector field or tensor field as a gzip-compressed INR file.
%   saveBlockVolume(filename, I)
%   saveBlockVolume(filename, I, spacing)
%
%   Example, a NIfTI-1 volume as INR in three lines:
%     [I, spacing] = loadNeuroVolume('brain.nii.gz');   % uint8, uint16 or single
%     saveBlockVolume('brain.inr.gz', I, spacing);      % every value kept, as 32-bit floats
%     J = loadBlockVolume('brain.inr.gz');              % isequal(J, double(I))
%
%   Writes an INR file, replacing any file of that name. The file is always gzip-compressed,
%   whatever its name (.inr or .inr.gz; LOADBLOCKVOLUME reads it either way): a text
%   header of 256 bytes, then the voxels, the components of a voxel side by side, x fastest, in
%   little-endian byte order, as two gzip members. The header holds XDIM, YDIM, ZDIM, VDIM, TYPE,
%   PIXSIZE, CPU=decm, VX, VY, VZ and #GEOMETRY=CARTESIAN, padded with line feeds and closed by
%   "##}". Nothing is returned.
%
%   Inputs:
%     filename  a character row vector, the file name
%     I         a real, full array of any numeric class (double, single, an integer class) or
%               logical: x-by-y-by-z (one value per voxel) or x-by-y-by-z-by-C (C components per
%               voxel, component c in I(:,:,:,c)); what LOADNEUROVOLUME returns is taken as it is
%     spacing   optional real, full 1-by-3 vector of any numeric class, the voxel size along x, y,
%               z; default [1 1 1]. With four or more inputs the third is not read and the spacing
%               is [1 1 1].
%
%   Deliberate behaviours:
%     - Six components (a symmetric 3-D tensor) are stored as 64-bit floats (TYPE=float,
%       PIXSIZE=64 bits) and load back unchanged; every other count, one and three included, as
%       32-bit floats (PIXSIZE=32 bits): the values load back rounded to single precision.
%     - Every class is stored as those floats, each value rounded to the nearest one: exactly for
%       single, logical (0 and 1) and the 8- and 16-bit integers; for int32, uint32, int64 and
%       uint64 exactly up to 2^24 in magnitude (2^53 for six components) and rounded beyond, so
%       int32(16777217) is stored as 16777216. Nothing wraps or saturates.
%     - The spacing is rounded to single precision and written with six decimals (VX=%f) where
%       they hold that value, else with the digits it needs (4e-07, 0.1234567): it loads back as
%       its single-precision value.
%     - A fourth extent of 0 writes the header (VDIM=0) without voxels.
%
%   Printed lines, on every call that writes (there is no quiet mode):
%     Writing     <filename>
%     Size:       (x,y,z)
%     Spacing:    (sx,sy,sz)         six decimals, for example (1.000000,1.000000,2.500000)
%     Dimensions: 3D
%     Components: C
%     Type:       float 32 bits      or "float 64 bits" for six components
%
%   Messages: a call that cannot be carried out prints one line and returns; no file is touched.
%   In the order the call is checked:
%     "Need to provide a filename and an image"   fewer than two inputs
%     "Do not provide an output"                  an output asked for
%     "Filename must be a character row vector"   filename of another class or shape
%     "Filename must not hold a NUL character"    filename holding char(0), which would cut
%                                                 the name short and write another file
%     "Image must be a real, full numeric or logical array"   I of another class (char, cell,
%                                                 struct, ...), complex or sparse
%     "Only 3D images/fields/tensors are supported (got N dimensions)"   I not of 3 or 4
%         dimensions: N is 2 for a matrix and for a volume of one slice (the host drops a trailing
%         extent of 1), 5 for a 5-D array
%     "Spacing must be a real, full numeric array"   spacing of another class (logical, char,
%                                                 ...), complex or sparse
%     "Spacing matrix must be 1x3 (it is MxN)"    spacing of another size
%
%   Errors (Octave shows them after "saveBlockVolume: "). Each but the last has a second line, a tab
%   and the place that raised it, for example "open: a.inr" followed by "\tio/ioinr:385":
%     "too large: <filename> (volumes must stay below 2^31 values and 2^32 bytes)"   io/ioinr:160
%         an extent or the value count reaches 2^31, or the bytes 2^32; raised before anything is
%         printed, no file is touched
%     "header too long: <filename> (the lines do not fit into 252 bytes)"   io/ioinr:381
%         extreme spacings (such as [3e38 -3e38 -3e38]) make the header lines too long; no file
%         is touched
%     "open: <filename>"   io/ioinr:385   the file cannot be created (also for ''); io/ioinr:288
%         when it cannot be reopened to append the voxels
%     "open: <filename> (is a directory)"   io/ioinr:383
%     "close: <filename> (error N)"   io/ioinr:390 (header; N = -1 for example on a full disk)
%         and :295 (voxels)
%     "short write: <filename> (P of B voxel bytes)"   io/ioinr:291   not every voxel byte was
%         written
%     "Unknown Error"   the memory for the interleaved copy could not be obtained
%   All but "too large" follow the six printed lines; after a failure behind the header the file
%   may remain with its header only.
%
%   See also LOADBLOCKVOLUME, SAVENEUROVOLUME.
