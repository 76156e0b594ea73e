%LOADBLOCKVOLUME  Load an INR volume, vector field or tensor field as a double array.
%   I = loadBlockVolume(filename)
%   [I, spacing] = loadBlockVolume(filename)
%
%   Example:
%     field = randn(32, 32, 16, 3);
%     saveBlockVolume('field.inr.gz', field, [1 1 2]);
%     [F, spacing] = loadBlockVolume('field.inr.gz');   % F is double(single(field))
%
%   Reads an INR file, plain or gzip-compressed whatever its name (.inr, .inr.gz, ...): a text
%   header of 256-byte blocks (one, or several of which the last ends in "##}"), then the voxels,
%   the components of a voxel side by side, x fastest. The header's keys XDIM, YDIM, ZDIM, VDIM,
%   TYPE, PIXSIZE, VX, VY, VZ and CPU are read (the last value of a repeated key counts); every
%   other key is ignored. CPU=sun or sgi means big-endian voxels; decm, alpha, pc, another value or
%   none little-endian. Inputs after the first are ignored.
%
%   Input:
%     filename  a character row vector, the file name
%
%   Outputs:
%     I         a double array: x-by-y-by-z for one component, x-by-y-by-z-by-C for C > 1
%               components (vector and tensor fields), I(x,y,z,c) being component c of voxel
%               (x,y,z); the values of a 32-bit or 64-bit float file widened exactly. The host
%               drops a trailing extent of 1.
%     spacing   1-by-3 double row vector, VX, VY and VZ in single precision (0 where the header
%               has no such key); assigned only when exactly two outputs are asked for (with three,
%               only I is)
%
%   Deliberate behaviours:
%     - Only float files (TYPE=float, PIXSIZE=32 bits or 64 bits) are loaded. Integer files (TYPE
%       fixed or signed fixed) are not: after the printed lines the call prints "Unsupported pixel
%       type (N)" and returns I all zeros, of the file's size, with spacing.
%     - A header without VDIM has no components: the Components line shows 0 and I is zeros of the
%       size x-by-y-by-z.
%     - A file counts as 3-D when its header names ZDIM or VZ (ZDIM=1 included); an extent the
%       header does not name is 0.
%
%   Printed lines, on every call that reads (there is no quiet mode), before the voxels are read:
%     Reading     <filename>
%     Size:       (x,y,z)
%     Spacing:    (sx,sy,sz)         six decimals, for example (1.000000,1.000000,2.500000)
%     Dimensions: 3D
%     Components: C
%     Type:       <TYPE> <PIXSIZE>   "float 32 bits", "float 64 bits", "fixed 8 bits", "fixed 16
%                                    bits", "fixed 32 bits", "signed fixed 8 bits", "signed fixed
%                                    16 bits" or "signed fixed 32 bits"; "Type:       unknown" when
%                                    the TYPE and PIXSIZE pair names none of these
%
%   Messages: a call that cannot be carried out prints one line and returns without output (so a
%   call that asks for I then fails with the host's complaint about an undefined output):
%     "Need to provide a filename"                no input
%     "Need to provide an output"                 no output asked for (nothing is read)
%     "Filename must be a character row vector"   filename of another class or shape
%     "Filename must not hold a NUL character"    filename holding char(0), which would cut
%                                                 the name short and read another file
%     "Only 3D images are supported"              the header names neither ZDIM nor VZ
%   and, after the six lines, with I all zeros and spacing returned:
%     "Unsupported pixel type (N)"   N = 0 fixed 8 bits, 1 fixed 16 bits, 2 fixed 32 bits,
%                                    3 signed fixed 8 bits, 4 signed fixed 16 bits,
%                                    5 signed fixed 32 bits, -1 unknown
%
%   Errors (Octave shows them after "loadBlockVolume: "). Each but the last has a second line, a tab
%   and the place that raised it, for example "open: a.inr" followed by "\tio/ioinr:308":
%     "open: <filename>"   io/ioinr:308   the file cannot be opened (also for ''); io/ioinr:175
%         when it disappears between the header and the voxels
%     "close: <filename> (error N)"   io/ioinr:313 (header) and :182 (voxels)   zlib reports
%         error N on closing, -5 for a gzip file cut short
%     "bad <KEY> in <filename>: <value>"   io/ioinr:331   XDIM, YDIM, ZDIM or VDIM negative or
%         above 2^31 - 1
%     "too large: <filename> (volumes must stay below 2^31 values and 2^32 bytes)"   io/ioinr:160
%         raised before anything is printed
%     "short read: <filename> (G of W voxel bytes)"   io/ioinr:184   the file ends before the last
%         voxel (the six lines have been printed)
%     "corrupt data: <filename> (<zlib's reason>)"   io/ioinr:186   the compressed data is damaged,
%         for example "incorrect data check" when it no longer matches its gzip checksum;
%         io/ioinr:315 when the damage is met while the header is read
%     "open: <filename> (is a directory)"   io/ioinr:306
%     "Unknown Error"   the memory for I could not be obtained
%
%   See also SAVEBLOCKVOLUME, LOADNEUROVOLUME.
