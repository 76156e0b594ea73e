%LOADNEUROVOLUME  Load a NIfTI-1 volume (.nii or .nii.gz) with its voxel spacing.
%   I = loadNeuroVolume(filename)
%   [I, spacing] = loadNeuroVolume(filename, verbose)
%
%   Example:
%     saveNeuroVolume('brain.nii.gz', rand(91, 109, 91, 'single'), [2 2 2]);
%     [I, spacing] = loadNeuroVolume('brain.nii.gz', 1);   % prints the four lines
%
%   Reads one single-file NIfTI-1 volume: a name that ends in ".gz" (lower case) is read through
%   zlib, every other name (.nii, .hdr, .nii.GZ, a name ending in a dot) as a plain file. zlib also
%   reads an uncompressed file under a .gz name; gzip data under another name fails with "format".
%   The volume keeps the file's own element type; no scaling is applied.
%
%   Inputs:
%     filename  a character row vector, the file name with its extension
%     verbose   optional; the four progress lines below are printed exactly when it is a numeric
%               1-by-1 value equal to 1 (1 or int8(1), not true, 2 or [1 1]) and there are exactly
%               two inputs
%
%   Outputs:
%     I         x-by-y-by-z array of the file's element type (datatype code of the header):
%                 code 2   uint8
%                 code 4   uint16, the values as stored
%                 code 16  single
%               The host drops a trailing extent of 1: a volume of one slice is an x-by-y matrix.
%     spacing   1-by-3 double row vector, pixdim(2:4) of the header (single-precision values);
%               assigned only when exactly two outputs are asked for (with three, only I is)
%
%   Datatype codes, deliberately:
%     - Unsigned 16-bit voxels are stored under code 4, which SAVENEUROVOLUME writes and this
%       function reads as uint16. The NIfTI-1 standard and other tools (nibabel, FSL, ...) read
%       code 4 as signed 16-bit: a file from elsewhere holding signed 16-bit voxels loads here as
%       uint16 (-1 becomes 65535), and a uint16 file of this toolbox shows values above 32767 as
%       negative there. The standard's unsigned 16-bit code 512 is refused ("format (512) not
%       supported").
%     - A file of 64-bit floats (code 64, what SAVENEUROVOLUME writes for a double array) is not
%       loaded: the call prints "Unsupported pixel type (3)", assigns no I, and still assigns
%       spacing. Save a single array to read it back.
%   Only sizeof_hdr, dim(1:4), datatype, pixdim(2:4) and vox_offset are read, and the voxels are
%   taken from this file, from byte vox_offset on; orientation is not looked at. Further volumes
%   and intensity scaling are left out with a warning (below); the two-file form (magic "ni1", a
%   .hdr/.img pair) is refused. Data and header are in little-endian byte order; another byte order
%   fails with "format".
%
%   Printed lines (verbose), after the header is read and before the voxels are:
%     Reading     <filename>
%     Size:       (x,y,z)
%     Spacing:    (sx,sy,sz)         six decimals, for example (1.000000,1.000000,2.500000)
%     Type:       T                  0 uint8, 1 uint16, 2 single, 3 64-bit float
%
%   Messages: a call that cannot be carried out prints and returns without I (so a call that asks
%   for I then fails with the host's complaint about an undefined output). The usage problems
%   print the usage line "[I,spacing] = loadNeuroVolume (filename, verbose)" and then one of
%     "Need to provide a filename"                no input
%     "Need to provide an output"                 no output asked for (nothing is read)
%     "Filename must be a character row vector"   filename of another class or shape
%   and a file of 64-bit floats prints, after the verbose lines,
%     "Unsupported pixel type (3)"                no I; spacing is still assigned
%
%   Warnings, after I is read (turn one off with warning('off', ID)):
%     quor:loadNeuroVolume:volumes   "<filename> holds N volumes: only the first is returned"
%     quor:loadNeuroVolume:scaling   "<filename> asks for intensity scaling (scl_slope S,
%         scl_inter B): the stored values are returned unscaled"   (a slope of 0 asks for none)
%
%   Errors (Octave shows them after "loadNeuroVolume: "). Each but the last has a second line, a tab
%   and the place that raised it, for example "open" followed by "\tio/ionii:435":
%     "Could not find extension: <filename>"   io/filename:67   a name without a dot (also '')
%     "open"   io/ionii:435   a file whose name does not end in .gz cannot be opened (the text
%              names no file)
%     "open: <filename>"   io/ionii:423   a .gz file cannot be opened (io/ionii:274 and :287 when
%              the file disappears between the header and the voxels)
%     "close: <filename> (error N)"   io/ionii:428   zlib reports error N (-5 for a .gz file cut
%              short) on closing the header; io/ionii:280 and :292 after the voxels
%     "format"   io/ionii:445   sizeof_hdr is not 348: another byte order, or not a NIfTI-1 file
%     "format (N) not supported"   io/ionii:452   datatype N is not 2, 4, 16 or 64: 512 included,
%              and 0 for an empty file
%     "negative size (x,y,z): <filename>"   io/ionii:455   a negative extent in dim(2:4)
%     "volume too large (x,y,z): <filename>"   io/ionii:457   2^31 voxels or more, or 2^32 bytes
%              or more
%     "vox_offset (V) outside the file: <filename>"   io/ionii:459   the voxels would start behind
%              the end of the file, or vox_offset is -1 or less, NaN, or 2^32 or more
%     "voxel data too short: <filename>"   io/ionii:296   the file ends before the last voxel
%              (the verbose lines have been printed); io/ionii:461 for a plain file, refused with
%              its header before anything is allocated or printed
%     "open: <filename> (is a directory)"   io/ionii:421
%     "two-file NIfTI-1 (.hdr and .img) not supported: <filename>"   io/ionii:447   magic "ni1"
%     "corrupt data: <filename> (<zlib's reason>)"   io/ionii:430   damage met while the header is read
%     "corrupt data: <filename> (<zlib's reason>)"   io/ionii:298   the compressed data of a .gz
%              file is damaged, for example "incorrect data check" when it no longer matches its
%              gzip checksum; a damaged file is never loaded as good
%     "Unknown Error"   the memory for I could not be obtained
%
%   See also SAVENEUROVOLUME, LOADBLOCKVOLUME.
