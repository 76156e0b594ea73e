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
  @() saveNeuroVolume (target, img, single ([1 2 3])),  "Spacing must be a real, full double array\n"
  @() saveNeuroVolume (target, img, int32 ([1 2 3])),   "Spacing must be a real, full double array\n"
  @() saveNeuroVolume (target, img, [1 2 3] + 1i),      "Spacing must be a real, full double array\n"
  @() saveNeuroVolume (target, img, sparse ([1 2 3])),  "Spacing must be a real, full double array\n"
  @() saveNeuroVolume (target, img, {1, 2, 3}),         "Spacing must be a real, full double array\n"
  @() saveNeuroVolume (target, img, "abc"),             "Spacing must be a real, full double array\n"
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
for c = {"int8", "int16", "int32", "uint32", "int64", "uint64"}
  refused(end + 1, :) = {zeros(2, 2, 2, c{1}), sprintf(
    "Cannot store arrays of class %s: use uint8, uint16, single or double", c{1})};
end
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
