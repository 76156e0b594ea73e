% saveNeuroVolume from the host: the files it writes for each class, the printed lines, the usage
% problems and the raised errors, and that refused calls leave no file.
1;

function [text, msg] = printed (f, nout)
  % What f() asking for NOUT outputs prints, and the message of the error it ends in ("" for none).
  if (nargin < 2)
    nout = 0;
  end
  msg = "";
  text = evalc ("try; quor_call (f, nout); catch err; msg = err.message; end");
end

function h = read_nifti (file)
  % The header fields this toolbox writes, the voxel bytes and the file length, read with fread.
  compressed = strcmp (file(end-2:end), ".gz");
  if (compressed)
    scratch = tempname ();
    plain = gunzip (file, scratch){1};
  else
    plain = file;
  end
  fid = fopen (plain, "r", "ieee-le");
  bytes = fread (fid, Inf, "uint8=>uint8")';
  fclose (fid);
  if (compressed)
    confirm_recursive_rmdir (false, "local");
    rmdir (scratch, "s");
  end
  h.length = numel (bytes);
  h.sizeof_hdr = typecast (bytes(1:4), "int32");
  h.dim = typecast (bytes(41:56), "int16");
  h.datatype = typecast (bytes(71:72), "int16");
  h.bitpix = typecast (bytes(73:74), "int16");
  h.pixdim = typecast (bytes(77:108), "single");
  h.vox_offset = typecast (bytes(109:112), "single");
  h.flags = bytes(349:352);
  h.voxels = bytes(353:end);
end

function text = lines (file, sz, sp, bits)
  text = sprintf (["Writing     %s\nSize:       (%d,%d,%d)\nSpacing:    (%f,%f,%f)\nDimensions: 3D\n" ...
                   "Components: 1\nType:       %d bits\n"], file, sz, sp, bits);
end

dir = tempname ();
mkdir (dir);

% The worked example: a uint8 volume of 2 by 3 by 4.
img = uint8 (reshape (1:24, 2, 3, 4));
file = fullfile (dir, "small.nii");
expect_output (@() saveNeuroVolume (file, img, [1 2 3]), lines (file, [2 3 4], [1 2 3], 8), "uint8 lines");
h = read_nifti (file);
expect_equal (h.length, 376, "uint8 2x3x4 file length");
expect_equal ({h.sizeof_hdr, h.datatype, h.bitpix, h.vox_offset}, {int32(348), int16(2), int16(8), single(352)},
              "uint8 header codes");
expect_equal (h.dim, int16 ([3 2 3 4 0 0 0 0]), "uint8 dim");
expect_equal (h.pixdim, single ([0 1 2 3 0 0 0 0]), "uint8 pixdim");
expect_equal (h.flags, uint8 ([0 0 0 0]), "extension flags");
expect_equal (h.voxels, uint8 (1:24), "uint8 voxels in x, y, z order");

% Every stored class, plain and compressed: header codes, exact voxel bytes, and the read back.
grid = reshape (0:59, 5, 4, 3);
classes = {
  uint8(grid * 4),           2,  8
  uint16(grid * 1000 + 5),   4,  16
  single(grid / 7 - 3),      16, 32
  grid / 7 - 3,              64, 64
};
sp = [0.5 1.25 3];
for ext = {".nii", ".nii.gz"}
  for i = 1:rows (classes)
    [v, datatype, bitpix] = classes{i, :};
    file = fullfile (dir, ["c_" class(v) ext{1}]);
    expect_output (@() saveNeuroVolume (file, v, sp), lines (file, [5 4 3], sp, bitpix), ["lines " file]);
    h = read_nifti (file);
    expect_equal ({h.datatype, h.bitpix, h.length}, {int16(datatype), int16(bitpix), 352 + 60 * bitpix / 8},
                  ["codes and length of " file]);
    expect_equal (h.voxels, typecast (v(:)', "uint8"), ["voxel bytes of " file]);
    if (datatype != 64)
      [back, s] = loadNeuroVolume (file);
      expect_equal ({back, s}, {v, sp}, ["read back " file]);
    end
  end
end

% The other integer classes: the Type line shows their own bits, the file holds the narrowest
% floating type that keeps every value of the class (single for int8 and int16, double for int32 and
% uint32), and the 64-bit ones as double, rounded to nearest beyond 2^53.
converted = {
  int8(grid - 30),                                        16, 32, 8
  int16(grid * 500 - 15000),                              16, 32, 16
  int32([-2^31, 2^31 - 1, 2^24 + 1, grid(4:end)]),        64, 64, 32
  uint32([2^32 - 1, 2^24 + 1, grid(3:end)]),              64, 64, 32
  [-int64(2)^62 - 1, int64(2)^53 + 1, grid(3:end)],       64, 64, 64
  [intmax("uint64") - 2^11, uint64(2)^53 + 3, grid(3:end)], 64, 64, 64
};
for i = 1:rows (converted)
  [v, datatype, bitpix, shown] = converted{i, :};
  v = reshape (v, 5, 4, 3);
  file = fullfile (dir, ["i_" class(v) ".nii.gz"]);
  expect_output (@() saveNeuroVolume (file, v, sp), lines (file, [5 4 3], sp, shown), ["lines " file]);
  h = read_nifti (file);
  expect_equal ({h.datatype, h.bitpix, h.length}, {int16(datatype), int16(bitpix), 352 + 60 * bitpix / 8},
                ["codes and length of " file]);
  if (datatype == 16)
    expect_equal (typecast (h.voxels, "single"), single (v(:)'), ["every value of " file " exactly"]);
    [back, s] = loadNeuroVolume (file);
    expect_equal ({back, s}, {single(v), sp}, ["read back " file]);
  else
    expect_equal (typecast (h.voxels, "double"), double (v(:)'), ["the values of " file " as doubles"]);
  end
end
h = read_nifti (fullfile (dir, "i_int32.nii.gz"));
expect_equal (typecast (h.voxels(1:24), "double"), [-2^31, 2^31 - 1, 2^24 + 1], "int32: kept exactly");
h = read_nifti (fullfile (dir, "i_int64.nii.gz"));
expect_equal (typecast (h.voxels(1:16), "double"), [-2^62, 2^53], "int64: rounded to nearest beyond 2^53");
h = read_nifti (fullfile (dir, "i_uint64.nii.gz"));
expect_equal (typecast (h.voxels(1:16), "double"), [2^64 - 2^11, 2^53 + 4], "uint64: rounded to nearest beyond 2^53");

% A converted copy that cannot be obtained: the six lines, then "Unknown Error", and no file.
file = fullfile (dir, "memory.nii");
code = sprintf ("saveNeuroVolume ('%s', zeros (400, 400, 200, 'int8'))", file);
expect_equal (error_under_memory_limit (code, 80e6),
              [lines(file, [400 400 200], [1 1 1], 8) "saveNeuroVolume: Unknown Error"],
              "no memory for the converted copy");
expect_true (! exist (file, "file"), "no memory for the converted copy: no file");

% Spacing in every real numeric class, stored in single precision.
for s = {single([0.1 0.25 3]), int32([1 2 3]), uint8([4 5 6]), int64([7 8 9])}
  file = fullfile (dir, ["spacing_" class(s{1}) ".nii"]);
  expect_output (@() saveNeuroVolume (file, img, s{1}), lines (file, [2 3 4], single (s{1}), 8),
                 [class(s{1}) " spacing: lines"]);
  expect_equal (read_nifti (file).pixdim(2:4), single (s{1}), [class(s{1}) " spacing: stored"]);
end

% Spacing: absent gives (1,1,1); it is stored in single precision; a fourth input leaves it (1,1,1).
file = fullfile (dir, "spacing.nii");
evalc ("saveNeuroVolume (file, img)");
expect_equal (read_nifti (file).pixdim(2:4), single ([1 1 1]), "default spacing");
evalc ("saveNeuroVolume (file, img, [0.1 1e-3 7])");
[~, s] = loadNeuroVolume (file);
expect_equal (s, double (single ([0.1 1e-3 7])), "spacing in single precision");
expect_output (@() saveNeuroVolume (file, img, [9 9 9], "extra"), lines (file, [2 3 4], [1 1 1], 8),
               "four inputs: the spacing is not read");
expect_equal (read_nifti (file).pixdim(2:4), single ([1 1 1]), "four inputs: spacing (1,1,1)");

% Writing over a larger file replaces it.
evalc ("saveNeuroVolume (file, zeros (10, 10, 10, 'single'))");
evalc ("saveNeuroVolume (file, img)");
expect_equal (read_nifti (file).length, 376, "overwrite replaces the file");

% Usage problems: printed, nothing raised, no file.
target = fullfile (dir, "refused.nii.gz");
only3d = "Only 3D images/fields/tensors are supported (got %d dimensions)\n";
usage = {
  @() saveNeuroVolume (),                               "Need to provide a filename and an image\n"
  @() saveNeuroVolume (target),                         "Need to provide a filename and an image\n"
  @() saveNeuroVolume (42, img),                        "Filename must be a character row vector\n"
  @() saveNeuroVolume ({target}, img),                  "Filename must be a character row vector\n"
  @() saveNeuroVolume (target', img),                   "Filename must be a character row vector\n"
  @() saveNeuroVolume (target, complex (single (img))), "Image must be a real, full array\n"
  @() saveNeuroVolume (target, sparse (eye (3))),       "Image must be a real, full array\n"
  @() saveNeuroVolume (target, eye (3)),                sprintf(only3d, 2)
  @() saveNeuroVolume (target, zeros (4, 4, 1)),        sprintf(only3d, 2)
  @() saveNeuroVolume (target, zeros (2, 2, 2, 2, 2)),  sprintf(only3d, 5)
  @() saveNeuroVolume (target, img, [1; 2; 3]),         "Spacing matrix must be 1x3 (it is 3x1)\n"
  @() saveNeuroVolume (target, img, [1 2]),             "Spacing matrix must be 1x3 (it is 1x2)\n"
  @() saveNeuroVolume (target, img, []),                "Spacing matrix must be 1x3 (it is 0x0)\n"
  @() saveNeuroVolume (target, img, [1 2 3] + 1i),      "Spacing must be a real, full numeric array\n"
  @() saveNeuroVolume (target, img, sparse ([1 2 3])),  "Spacing must be a real, full numeric array\n"
  @() saveNeuroVolume (target, img, {1, 2, 3}),         "Spacing must be a real, full numeric array\n"
  @() saveNeuroVolume (target, img, "abc"),             "Spacing must be a real, full numeric array\n"
  @() saveNeuroVolume (target, img, [true true true]),  "Spacing must be a real, full numeric array\n"
};
for i = 1:rows (usage)
  expect_output (usage{i, 1}, usage{i, 2}, sprintf ("usage problem %d", i));
  expect_true (! exist (target, "file"), sprintf ("usage problem %d leaves no file", i));
end
[text, msg] = printed (@() saveNeuroVolume (target, img), 1);
expect_equal ({text, msg}, {"Do not provide an output\n", "element number 1 undefined in return list"},
              "asking for an output");
expect_true (! exist (target, "file"), "asking for an output leaves no file");

% Classes that cannot be stored: raised before anything is printed, no file.
refused = {
  true(2, 2, 2),                    "Unknown pixel type (got 3)"
  repmat("a", [2 2 2]),             "Unknown pixel type (got 4)"
  cell(2, 2, 2),                    "Unknown pixel type (got 1)"
  repmat(struct("a", 1), [2 2 2]),  "Unknown pixel type (got 2)"
  zeros(2, 2, 2, 3, "single"),      "Only one component per voxel can be stored (got 3)"
  zeros(2, 2, 2, 0, "uint8"),       "Only one component per voxel can be stored (got 0)"
};
refused(end + 1, :) = {zeros(2, 2, 2, 2, "int16"), "Only one component per voxel can be stored (got 2)"};
for i = 1:rows (refused)
  [text, msg] = printed (@() saveNeuroVolume (target, refused{i, 1}));
  expect_equal ({text, msg}, {"", ["saveNeuroVolume: " refused{i, 2}]}, ["refused: " refused{i, 2}]);
  expect_true (! exist (target, "file"), ["no file after: " refused{i, 2}]);
end

% Library failures: the six lines come first, then the error with its location line.
wide = zeros (32768, 1, 2, "uint8");
[text, msg] = printed (@() saveNeuroVolume (target, wide));
expect_equal (text, lines (target, [32768 1 2], [1 1 1], 8), "extent above 32767: lines");
expect_equal (msg, ["saveNeuroVolume: size (32768,1,2) above 32767: " target "\n\tio/ionii:474"],
              "extent above 32767");
expect_true (! exist (target, "file"), "extent above 32767 leaves no file");

nodir = fullfile (dir, "nodir", "x.nii");
failures = {
  nodir,                       "open\n\tio/ionii:493"
  [nodir ".gz"],               ["open: " nodir ".gz\n\tio/ionii:481"]
  "brain",                     "Could not find extension: brain\n\tio/filename:67"
  fullfile(dir, "full.nii"),   ["close: " fullfile(dir, "full.nii") " (error -1)\n\tio/ionii:350"]
  fullfile(dir, "folder.nii"), ["open: " fullfile(dir, "folder.nii") " (is a directory)\n\tio/ionii:479"]
  fullfile(dir, "folder.nii.gz"), ["open: " fullfile(dir, "folder.nii.gz") " (is a directory)\n\tio/ionii:479"]
};
symlink ("/dev/full", fullfile (dir, "full.nii"));
mkdir (fullfile (dir, "folder.nii"));
mkdir (fullfile (dir, "folder.nii.gz"));
for i = 1:rows (failures)
  [text, msg] = printed (@() saveNeuroVolume (failures{i, 1}, img));
  expect_equal (text, lines (failures{i, 1}, [2 3 4], [1 1 1], 8), ["lines before: " failures{i, 2}]);
  expect_equal (msg, ["saveNeuroVolume: " failures{i, 2}], failures{i, 2});
end

confirm_recursive_rmdir (false, "local");
rmdir (dir, "s");
