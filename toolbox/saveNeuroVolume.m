%SAVENEUROVOLUME  Save a volume as a NIfTI-1 file (.nii or .nii.gz) with its voxel spacing.
%   saveNeuroVolume(filename, image)
%   saveNeuroVolume(filename, image, spacing)
%
%   Example:
%     I = uint8(255 * rand(64, 64, 30));
%     saveNeuroVolume('mask.nii.gz', I, [0.9 0.9 3]);   % prints the six lines
%     [J, spacing] = loadNeuroVolume('mask.nii.gz');    % isequal(I, J)
%
%   Writes one single-file NIfTI-1 volume, replacing any file of that name: the 348-byte header,
%   four zero bytes (no extensions), then the voxels, x fastest, in little-endian byte order. A name
%   that ends in ".gz" (lower case) gives a gzip-compressed file (two gzip members, the header and
%   the rest, which gzip and zlib read as one stream); every other name an uncompressed one. The
%   header holds dim = [3 x y z], the datatype and bitpix of the class, pixdim(2:4) = spacing and
%   vox_offset 352; no orientation (qform_code and sform_code 0), no scaling (scl_slope 0), magic
%   "n+1". Nothing is returned.
%
%   Inputs:
%     filename  a character row vector, the file name with its extension
%     image     a real, full x-by-y-by-z array (every extent at most 32767) of a numeric class:
%                 uint8          datatype 2,  bitpix 8    as it is
%                 uint16         datatype 4,  bitpix 16   as it is
%                 single         datatype 16, bitpix 32   as it is
%                 double         datatype 64, bitpix 64   as it is
%                 int8, int16    datatype 16, bitpix 32   converted to single, exactly
%                 int32, uint32  datatype 64, bitpix 64   converted to double, exactly
%                 int64, uint64  datatype 64, bitpix 64   converted to double: exactly up to 2^53
%                                                         in magnitude, rounded to nearest beyond
%     spacing   optional real, full 1-by-3 vector of any numeric class, the voxel size along x, y,
%               z, stored in single precision; default [1 1 1]. With four or more inputs the third
%               is not read and the spacing is [1 1 1].
%
%   Deliberate behaviours:
%     - uint16 volumes are stored under datatype code 4, as LOADNEUROVOLUME expects, not under the
%       standard's unsigned code 512. The NIfTI-1 standard and other tools (nibabel, FSL, ...)
%       read code 4 as signed 16-bit, so there values above 32767 appear as value - 65536.
%     - double arrays are stored as 64-bit floats (datatype 64) without loss, for other tools;
%       LOADNEUROVOLUME does not load such files (it prints "Unsupported pixel type (3)"). Save a
%       single array to read the volume back with this toolbox.
%     - The other integer classes are stored as the narrowest floating type that holds every
%       value of the class (the table above), not as NIfTI integer codes that LOADNEUROVOLUME does
%       not read; an int8 or int16 volume loads back as single with every value. Nothing wraps
%       or saturates. Arrays of more than one component per voxel (a fourth dimension) are
%       refused: the header does not record them.
%
%   Printed lines, on every call that writes (there is no quiet mode):
%     Writing     <filename>
%     Size:       (x,y,z)
%     Spacing:    (sx,sy,sz)         six decimals, for example (1.000000,1.000000,2.500000)
%     Dimensions: 3D
%     Components: 1
%     Type:       B bits             the bits of the image's class: 8, 16, 32 or 64 (for int8
%                                    8, although the file holds 32-bit floats)
%
%   Messages: a call that cannot be carried out prints one line and returns; no file is touched.
%   In the order the call is checked:
%     "Need to provide a filename and an image"   fewer than two inputs
%     "Do not provide an output"                  an output asked for
%     "Filename must be a character row vector"   filename of another class or shape
%     "Image must be a real, full array"          image complex or sparse
%     "Only 3D images/fields/tensors are supported (got N dimensions)"   image not of 3 or 4
%         dimensions: N is 2 for a matrix and for a volume of one slice (the host drops a trailing
%         extent of 1), 5 for a 5-D array
%     "Spacing matrix must be 1x3 (it is MxN)"    spacing of another size
%     "Spacing must be a real, full numeric array"   spacing of another class (logical, char,
%                                                 ...), complex or sparse
%
%   Errors (Octave shows them after "saveNeuroVolume: "). These two are raised before anything is
%   printed, and no file is touched:
%     "Unknown pixel type (got N)"   image of a class that is not numeric, N its class number:
%         1 cell, 2 struct, 3 logical, 4 char
%     "Only one component per voxel can be stored (got C)"   a 4-D image, C its fourth extent
%   The others follow the six printed lines and have a second line, a tab and the place that
%   raised them, for example "open" followed by "\tio/ionii:493":
%     "size (x,y,z) above 32767: <filename>"   io/ionii:474   an extent does not fit the header's
%         16-bit dim fields; no file is touched
%     "volume too large (x,y,z): <filename>"   io/ionii:476   2^31 voxels or more, or 2^32 bytes
%         or more of the stored type; no file is touched
%     "Could not find extension: <filename>"   io/filename:67   a name without a dot (also '')
%     "open"   io/ionii:493   an uncompressed file cannot be created (the text names no file)
%     "open: <filename> (is a directory)"   io/ionii:479
%     "open: <filename>"   io/ionii:481   a .gz file cannot be created; io/ionii:343 (.nii) and
%         :328 (.gz) when the file cannot be reopened to append the voxels
%     "close: <filename> (error N)"   io/ionii:350 (.nii, N = -1 for example on a full disk),
%         :486 (.gz, after the header) and :335 (.gz, after the voxels)
%     "write: <filename>"   io/ionii:354   not every voxel byte was written
%     "Unknown Error"   the memory for the converted copy of an int8 ... uint64 image could not be
%         obtained (there is no location line); no file is touched
%   After a failure behind the header the file may remain, incomplete; it is not removed.
%
%   See also LOADNEUROVOLUME, SAVEBLOCKVOLUME.
