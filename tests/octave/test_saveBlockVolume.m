% saveBlockVolume from the host: printed lines, the bytes it writes (header, interleaved voxels, the
% chosen type), round trips through loadBlockVolume, usage problems that leave no file, and errors.
1;

function [text, msg] = run_printing (f, nout)
  % What f() with NOUT outputs prints, and the message of the error it ends with ("" if none).
  msg = "";
  text = evalc ("try, quor_call (f, nout); catch err, msg = err.message; end");
end

function bytes = inflated (name, dir)
  % The decompressed contents of a written file (both gzip members).
  copy = fullfile (dir, "copy.gz");
  copyfile (name, copy);
  files = gunzip (copy, dir);
  f = fopen (files{1});
  bytes = fread (f, Inf, "uint8=>uint8")';
  fclose (f);
  delete (files{1});
end

function text = header (sz, ncomp, pixsize, spacing)
  text = sprintf (["#INRIMAGE-4#{\nXDIM=%d\nYDIM=%d\nZDIM=%d\nVDIM=%d\nTYPE=float\nPIXSIZE=%s\nCPU=decm\n" ...
                   "VX=%f\nVY=%f\nVZ=%f\n#GEOMETRY=CARTESIAN\n"], sz, ncomp, pixsize, spacing);
  text = [text repmat("\n", 1, 252 - numel (text)) "##}\n"];
end

function text = info (name, sz, spacing, ncomp, type)
  text = sprintf (["Writing     %s\nSize:       (%d,%d,%d)\nSpacing:    (%f,%f,%f)\n" ...
                   "Dimensions: 3D\nComponents: %d\nType:       %s\n"], name, sz, spacing, ncomp, type);
end

function text = loaded (name, sz, spacing, ncomp, type)
  text = strrep (info (name, sz, spacing, ncomp, type), "Writing    ", "Reading    ");
end

dir = tempname ();
mkdir (dir);
scratch = fullfile (dir, "scratch");
mkdir (scratch);
rand ("seed", 8);

% A volume without spacing: float, spacing 1, one component; the header byte for byte.
volume = rand (10, 10, 10) * 255;
name = fullfile (dir, "volume.inr.gz");
expect_output (@() saveBlockVolume (name, volume), info (name, [10 10 10], [1 1 1], 1, "float 32 bits"),
               "volume: printed lines");
bytes = inflated (name, scratch);
expect_equal (numel (bytes), 256 + 4000, "volume: 256 header bytes and 1000 floats");
expect_equal (char (bytes(1:256)), header ([10 10 10], 1, "32 bits", [1 1 1]), "volume: header bytes");
expect_equal (typecast (bytes(257:end), "single"), single (volume(:))', "volume: voxels in single precision");
out = expect_output (@() loadBlockVolume (name), loaded (name, [10 10 10], [1 1 1], 1, "float 32 bits"),
                     "volume: loads back", 2);
expect_equal (out{1}, double (single (volume)), "volume round trip: single-precision rounding");
expect_equal (out{2}, [1 1 1], "volume round trip: spacing");

% Six components: a double tensor, each voxel's values stored together, back bit for bit.
tensor = randn (10, 10, 10, 6);
name = fullfile (dir, "tensor.inr.gz");
spacing = [0.1 0.25 3];
expect_output (@() saveBlockVolume (name, tensor, spacing), info (name, [10 10 10], single (spacing), 6, "float 64 bits"),
               "tensor: printed lines");
bytes = inflated (name, scratch);
expect_equal (char (bytes(1:256)), header ([10 10 10], 6, "64 bits", single (spacing)), "tensor: header bytes");
stored = reshape (typecast (bytes(257:end), "double"), 6, []);
expect_equal (stored, reshape (permute (tensor, [4 1 2 3]), 6, []), "tensor: components interleaved, full precision");
out = expect_output (@() loadBlockVolume (name), loaded (name, [10 10 10], single (spacing), 6, "float 64 bits"),
                     "tensor: loads back", 2);
expect_equal (out{1}, tensor, "tensor round trip: identical");
expect_equal (out{2}, double (single (spacing)), "tensor round trip: spacing rounded to single");

% Three components: a float field.
field = randn (10, 10, 10, 3);
name = fullfile (dir, "field.inr");
expect_output (@() saveBlockVolume (name, field), info (name, [10 10 10], [1 1 1], 3, "float 32 bits"),
               "field: printed lines");
bytes = inflated (name, scratch);
expect_equal (char (bytes(1:256)), header ([10 10 10], 3, "32 bits", [1 1 1]), "field: header bytes");
stored = reshape (typecast (bytes(257:end), "single"), 3, []);
expect_equal (stored, single (reshape (permute (field, [4 1 2 3]), 3, [])), "field: components interleaved");
out = expect_output (@() loadBlockVolume (name), loaded (name, [10 10 10], [1 1 1], 3, "float 32 bits"),
                     "field: loads back", 1);
expect_equal (out{1}, double (single (field)), "field round trip: single-precision rounding");

% Other component counts are floats too; an empty fourth dimension writes no voxels.
name = fullfile (dir, "two.inr");
expect_output (@() saveBlockVolume (name, ones (2, 3, 4, 2)), info (name, [2 3 4], [1 1 1], 2, "float 32 bits"),
               "two components: float");
name = fullfile (dir, "none.inr");
expect_output (@() saveBlockVolume (name, zeros (2, 3, 4, 0)), info (name, [2 3 4], [1 1 1], 0, "float 32 bits"),
               "zero components");
expect_equal (numel (inflated (name, scratch)), 256, "zero components: header only");

% Every real numeric class and logical: the values converted to the stored type (rounded to single
% precision as doubles are, exactly for single, logical and the 8- and 16-bit integers), and back.
base = reshape (0:23, 2, 3, 4);
classes = {
  single(base / 7 - 1)
  int8(base - 12)
  uint8(base * 10)
  int16(base * 1000 - 12000)
  uint16(base * 2000)
  int32([2^24 + 1, -2^31, 2^31 - 1, base(4:end)])
  uint32([2^32 - 1, 2^24 + 3, base(3:end)])
  [int64(2)^40 + 1, -int64(2)^62 - 1, base(3:end)]
  [intmax("uint64"), uint64(2)^63 + 2^40, base(3:end)]
  base > 11
};
for i = 1:rows (classes)
  v = reshape (classes{i}, 2, 3, 4);
  name = fullfile (dir, ["class_" class(v) ".inr.gz"]);
  expect_output (@() saveBlockVolume (name, v, [0.5 1 2]), info (name, [2 3 4], [0.5 1 2], 1, "float 32 bits"),
                 [class(v) ": printed lines"]);
  bytes = inflated (name, scratch);
  expect_equal (char (bytes(1:256)), header ([2 3 4], 1, "32 bits", [0.5 1 2]), [class(v) ": header bytes"]);
  expect_equal (typecast (bytes(257:end), "single"), single (double (v(:)))', [class(v) ": values as floats"]);
  evalc ("back = loadBlockVolume (name);");
  expect_equal (back, double (single (double (v))), [class(v) ": round trip"]);
end
bytes = inflated (fullfile (dir, "class_int32.inr.gz"), scratch);
expect_equal (typecast (bytes(257:264), "single"), single ([16777216 -2147483648]),
              "int32: 2^24 + 1 stored as the nearest single, -2^31 as it is (nothing wraps)");
% Six components: 64-bit floats, exact for every class but the 64-bit integers beyond 2^53.
for v = {single(randn (2, 2, 2, 6)), int32(randi ([-2^31, 2^31 - 1], 2, 2, 2, 6)), ...
         reshape([int64(2)^53 + 1, -int64(2)^62 - 1, 1:46], 2, 2, 2, 6)}
  name = fullfile (dir, ["tensor_" class(v{1}) ".inr.gz"]);
  expect_output (@() saveBlockVolume (name, v{1}), info (name, [2 2 2], [1 1 1], 6, "float 64 bits"),
                 [class(v{1}) " tensor: printed lines"]);
  evalc ("back = loadBlockVolume (name);");
  expect_equal (back, double (v{1}), [class(v{1}) " tensor: round trip in double precision"]);
end
% Three components of a single field: interleaved as for doubles.
v = single (randn (2, 3, 4, 3));
name = fullfile (dir, "field_single.inr");
evalc ("saveBlockVolume (name, v)");
stored = reshape (typecast (inflated (name, scratch)(257:end), "single"), 3, []);
expect_equal (stored, reshape (permute (v, [4 1 2 3]), 3, []), "single field: components interleaved");
% The spacing in every real numeric class, rounded to single precision.
for sp = {single([0.1 0.25 3]), int32([1 2 3]), uint8([4 5 6]), int64([7 8 9])}
  name = fullfile (dir, ["spacing_" class(sp{1}) ".inr"]);
  expect_output (@() saveBlockVolume (name, volume, sp{1}), info (name, [10 10 10], single (sp{1}), 1, "float 32 bits"),
                 [class(sp{1}) " spacing: printed lines"]);
  evalc ("[~, s] = loadBlockVolume (name);");
  expect_equal (s, double (single (sp{1})), [class(sp{1}) " spacing: read back"]);
end

% A NIfTI volume converted to INR in three lines, for each class loadNeuroVolume returns.
for v = {uint8(base * 10), uint16(base * 2000), single(base / 7 - 1)}
  nifti = fullfile (dir, ["convert_" class(v{1}) ".nii.gz"]);
  inr = fullfile (dir, ["convert_" class(v{1}) ".inr.gz"]);
  evalc ("saveNeuroVolume (nifti, reshape (v{1}, 2, 3, 4), [0.9 0.9 2.5])");
  evalc ("[I, spacing] = loadNeuroVolume (nifti);");
  evalc ("saveBlockVolume (inr, I, spacing);");
  evalc ("[J, spacing_inr] = loadBlockVolume (inr);");
  expect_equal ({J, spacing_inr}, {double(I), double(single([0.9 0.9 2.5]))},
                ["NIfTI to INR: every " class(v{1}) " value and the spacing"]);
end

% Four or more inputs: the spacing is ignored.
name = fullfile (dir, "four.inr");
expect_output (@() saveBlockVolume (name, volume, [2 2 2], "extra"), info (name, [10 10 10], [1 1 1], 1, "float 32 bits"),
               "four inputs: spacing ignored");

% Usage problems: printed, and the file is left as it was.
name = fullfile (dir, "untouched.inr");
f = fopen (name, "w");
fwrite (f, "keep");
fclose (f);
dims = "Only 3D images/fields/tensors are supported (got %d dimensions)\n";
cases = {
  @() saveBlockVolume (),                              0, "Need to provide a filename and an image\n"
  @() saveBlockVolume (name),                          0, "Need to provide a filename and an image\n"
  @() saveBlockVolume (name, volume),                  1, "Do not provide an output\n"
  @() saveBlockVolume (name, rand (4, 4)),             0, sprintf(dims, 2)
  @() saveBlockVolume (name, rand (2, 2, 2, 2, 2)),    0, sprintf(dims, 5)
  @() saveBlockVolume (name, volume, [1; 1; 1]),       0, "Spacing matrix must be 1x3 (it is 3x1)\n"
  @() saveBlockVolume (name, volume, [1 1]),           0, "Spacing matrix must be 1x3 (it is 1x2)\n"
  @() saveBlockVolume (name, volume, []),              0, "Spacing matrix must be 1x3 (it is 0x0)\n"
  @() saveBlockVolume (42, volume),                    0, "Filename must be a character row vector\n"
  @() saveBlockVolume ({name}, volume),                0, "Filename must be a character row vector\n"
  @() saveBlockVolume ([name; name], volume),          0, "Filename must be a character row vector\n"
  @() saveBlockVolume (name, volume + 1i),             0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, single (volume) + 1i),    0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, sparse (rand (3))),       0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, sparse (true (3))),       0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, {volume}),                0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, repmat ("a", 2, 2, 2)),   0, "Image must be a real, full numeric or logical array\n"
  @() saveBlockVolume (name, volume, [1 1 1] + 1i),    0, "Spacing must be a real, full numeric array\n"
  @() saveBlockVolume (name, volume, "abc"),           0, "Spacing must be a real, full numeric array\n"
  @() saveBlockVolume (name, volume, [true true true]), 0, "Spacing must be a real, full numeric array\n"
  @() saveBlockVolume (name, volume, sparse ([1 1 1])), 0, "Spacing must be a real, full numeric array\n"
};
for i = 1:rows (cases)
  [text, msg] = run_printing (cases{i, 1}, cases{i, 2});
  expected_msg = "";
  if (cases{i, 2} > 0)
    expected_msg = "element number 1 undefined in return list";
  end
  expect_equal ({text, msg}, {cases{i, 3}, expected_msg}, sprintf ("usage problem %d: printed, no error", i));
  f = fopen (name);
  expect_equal (fread (f, Inf, "char=>char")', "keep", sprintf ("usage problem %d: file untouched", i));
  fclose (f);
end
[text, msg] = run_printing (@() saveBlockVolume (fullfile (dir, "out.inr"), volume), 1);
expect_equal (msg, "element number 1 undefined in return list", "with an output nothing is returned");
expect_true (! exist (fullfile (dir, "out.inr"), "file"), "with an output nothing is written");

% Errors of the library, with their location.
missing = fullfile (dir, "no", "such.inr");
[text, msg] = run_printing (@() saveBlockVolume (missing, volume), 0);
expect_equal (msg, ["saveBlockVolume: open: " missing "\n\tio/ioinr:385"], "unwritable path");
expect_equal (text, info (missing, [10 10 10], [1 1 1], 1, "float 32 bits"), "unwritable path: lines already printed");
[text, msg] = run_printing (@() saveBlockVolume ("/dev/full", volume), 0);
expect_equal (msg, "saveBlockVolume: close: /dev/full (error -1)\n\tio/ioinr:390", "full disk");

folder = fullfile (dir, "folder.inr");
mkdir (folder);
[text, msg] = run_printing (@() saveBlockVolume (folder, volume), 0);
expect_equal (msg, ["saveBlockVolume: open: " folder " (is a directory)\n\tio/ioinr:383"], "directory");

% Spacings that six decimals cannot carry are written with the digits they need ("%f" made 4e-7 a
% spacing of 0, and 0.1234567 0.123457); six decimals stay wherever they hold the value.
name = fullfile (dir, "fine.inr.gz");
fine = [4e-7 0.1234567 1];
expect_output (@() saveBlockVolume (name, volume, fine), info (name, [10 10 10], single (fine), 1, "float 32 bits"),
               "fine spacing: printed lines (six decimals)");
bytes = inflated (name, scratch);
expect_true (! isempty (strfind (char (bytes(1:256)), "CPU=decm\nVX=4e-07\nVY=0.1234567\nVZ=1.000000\n#GEOMETRY")),
             "fine spacing: the digits each value needs");
evalc ("out = quor_call (@() loadBlockVolume (name), 2);");
expect_equal (out{2}, double (single (fine)), "fine spacing reads back as its single-precision value");

% A header whose lines do not fit: nothing written.
name = fullfile (dir, "long.inr");
[text, msg] = run_printing (@() saveBlockVolume (name, volume, [3e38 -3e38 -3e38]), 0);
expect_equal (msg, ["saveBlockVolume: header too long: " name " (the lines do not fit into 252 bytes)\n\tio/ioinr:381"],
              "header too long");
expect_true (! exist (name, "file"), "header too long: no file");
name = fullfile (dir, "longest.inr");
expected = info (name, [10 10 10], single ([3e38 3e38 -3e38]), 1, "float 32 bits");
expect_output (@() saveBlockVolume (name, volume, [3e38 3e38 -3e38]), expected, "header of exactly 252 bytes");
bytes = inflated (name, scratch);
expect_equal (char (bytes(232:256)), "\n#GEOMETRY=CARTESIAN\n##}\n", "header of exactly 252 bytes: no padding");
evalc ("out = quor_call (@() loadBlockVolume (name), 2);");
expect_equal (out{2}, double (single ([3e38 3e38 -3e38])), "extreme spacing reads back");

% An extent the library cannot count, although the array is empty.
name = fullfile (dir, "wide.inr");
[text, msg] = run_printing (@() saveBlockVolume (name, zeros (2^31, 0, 2)), 0);
expected = ["saveBlockVolume: too large: " name " (volumes must stay below 2^31 values and 2^32 bytes)\n" ...
            "\tio/ioinr:160"];
expect_equal ({text, msg}, {"", expected}, "extent of 2^31: refused before printing");
expect_true (! exist (name, "file"), "extent of 2^31: no file");

confirm_recursive_rmdir (false, "local");
rmdir (dir, "s");
