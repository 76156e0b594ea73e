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
  @() saveBlockVolume (name, single (volume)),         0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, int8 (volume)),           0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, volume > 0.5),            0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, volume + 1i),             0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, sparse (rand (3))),       0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, {volume}),                0, "Image must be a real, full double array\n"
  @() saveBlockVolume (name, volume, single ([1 1 1])), 0, "Spacing must be a real, full double array\n"
  @() saveBlockVolume (name, volume, [1 1 1] + 1i),    0, "Spacing must be a real, full double array\n"
  @() saveBlockVolume (name, volume, "abc"),           0, "Spacing must be a real, full double array\n"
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
