% loadBlockVolume from the host: printed lines, layouts of fields and tensors, plain and gzip files,
% the types it refuses, usage problems and the errors of the library.
1;

function write_inr (name, lines, data, precision)
  % A plain INR file: the header lines padded to 256 bytes, then the raw voxels.
  text = ["#INRIMAGE-4#{\n" lines];
  text = [text repmat("\n", 1, 252 - numel (text)) "##}\n"];
  f = fopen (name, "w");
  fwrite (f, text, "char");
  if (nargin > 2)
    fwrite (f, data, precision);
  end
  fclose (f);
end

function [text, msg] = run_printing (f, nout)
  % What f() with NOUT outputs prints, and the message of the error it ends with ("" if none).
  msg = "";
  text = evalc ("try, quor_call (f, nout); catch err, msg = err.message; end");
end

function text = info (name, sz, spacing, ncomp, type)
  text = sprintf (["Reading     %s\nSize:       (%d,%d,%d)\nSpacing:    (%f,%f,%f)\n" ...
                   "Dimensions: 3D\nComponents: %d\nType:       %s\n"], name, sz, spacing, ncomp, type);
end

dir = tempname ();
mkdir (dir);
rand ("seed", 3);

% A 3-component float field: each voxel's components are stored together in the file and come back
% as the fourth dimension.
field = rand (4, 5, 6, 3) * 100 - 50;
name = fullfile (dir, "field.inr");
write_inr (name, "XDIM=4\nYDIM=5\nZDIM=6\nVDIM=3\nTYPE=float\nPIXSIZE=32 bits\nCPU=decm\nVX=0.5\nVY=2\nVZ=1.25\n",
           permute (field, [4 1 2 3]), "float32");
out = expect_output (@() loadBlockVolume (name), info (name, [4 5 6], [0.5 2 1.25], 3, "float 32 bits"),
                     "3-component field: printed lines", 2);
expect_equal (out{1}, double (single (field)), "3-component field: planar layout, single precision values");
expect_equal (out{1}(:, :, :, 1), double (single (field(:, :, :, 1))), "first plane is the first component");
expect_equal (out{2}, [0.5 2 1.25], "spacing as a 1-by-3 double row");

% gzip-compressed files read like plain ones.
gzip (name);
out = expect_output (@() loadBlockVolume ([name ".gz"]), info ([name ".gz"], [4 5 6], [0.5 2 1.25], 3, "float 32 bits"),
                     "gzip file: printed lines", 1);
expect_equal (out{1}, double (single (field)), "gzip file: same values");

% A 6-component double tensor keeps every bit; a one-component double volume too.
tensor = randn (3, 2, 4, 6);
name = fullfile (dir, "tensor.inr");
write_inr (name, "XDIM=3\nYDIM=2\nZDIM=4\nVDIM=6\nTYPE=float\nPIXSIZE=64 bits\nVX=1\nVY=1\nVZ=1\n",
           permute (tensor, [4 1 2 3]), "float64");
out = expect_output (@() loadBlockVolume (name), info (name, [3 2 4], [1 1 1], 6, "float 64 bits"), "tensor", 1);
expect_equal (out{1}, tensor, "tensor values bit for bit");
volume = randn (7, 3, 2);
name = fullfile (dir, "volume.inr");
write_inr (name, "XDIM=7\nYDIM=3\nZDIM=2\nVDIM=1\nTYPE=float\nPIXSIZE=64 bits\nVX=0.1\nVY=0.2\nVZ=0.3\n",
           volume, "float64");
expected = info (name, [7 3 2], single ([0.1 0.2 0.3]), 1, "float 64 bits");
out = expect_output (@() loadBlockVolume (name, "ignored", 3), expected, "double volume, extra inputs ignored", 2);
expect_equal (out{1}, volume, "double volume values");
expect_equal (out{2}, double (single ([0.1 0.2 0.3])), "spacing keeps its single-precision value");

% A volume larger than one streamed piece.
big = single (rand (64, 50, 40) * 1000);
name = fullfile (dir, "big.inr");
write_inr (name, "XDIM=64\nYDIM=50\nZDIM=40\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n", big, "float32");
out = expect_output (@() loadBlockVolume (name), info (name, [64 50 40], [0 0 0], 1, "float 32 bits"), "large volume", 1);
expect_equal (out{1}, double (big), "large volume values");

% No VDIM: no components, a zero-filled 3-D array. ZDIM=1 still counts as 3-D.
name = fullfile (dir, "novdim.inr");
write_inr (name, "XDIM=2\nYDIM=3\nZDIM=1\nTYPE=float\nPIXSIZE=32 bits\n");
out = expect_output (@() loadBlockVolume (name), info (name, [2 3 1], [0 0 0], 0, "float 32 bits"),
                     "no VDIM: zero components", 1);
expect_equal (out{1}, zeros (2, 3), "no VDIM: zeros of the volume's size");

% Types other than float and double are printed, refused, and give zeros.
types = {
  "fixed",        "8 bits",  "uint8",  0
  "fixed",        "16 bits", "uint16", 1
  "fixed",        "32 bits", "uint32", 2
  "signed fixed", "8 bits",  "int8",   3
  "signed fixed", "16 bits", "int16",  4
  "signed fixed", "32 bits", "int32",  5
};
for i = 1:rows (types)
  name = fullfile (dir, sprintf ("int%d.inr", i));
  write_inr (name, sprintf ("XDIM=2\nYDIM=2\nZDIM=2\nVDIM=1\nTYPE=%s\nPIXSIZE=%s\n", types{i, 1}, types{i, 2}),
             1:8, types{i, 3});
  label = sprintf ("%s %s", types{i, 1}, types{i, 2});
  out = expect_output (@() loadBlockVolume (name),
                       [info(name, [2 2 2], [0 0 0], 1, label) sprintf("Unsupported pixel type (%d)\n", types{i, 4})],
                       ["unsupported type: " label], 2);
  expect_equal (out{1}, zeros (2, 2, 2), ["unsupported type gives zeros: " label]);
  expect_equal (out{2}, [0 0 0], ["unsupported type still gives the spacing: " label]);
end
name = fullfile (dir, "unknown.inr");
write_inr (name, "XDIM=2\nYDIM=1\nZDIM=1\nVDIM=2\nTYPE=float\nPIXSIZE=16 bits\n");
out = expect_output (@() loadBlockVolume (name),
                     [info(name, [2 1 1], [0 0 0], 2, "unknown") "Unsupported pixel type (-1)\n"], "unknown type", 1);
expect_equal (out{1}, zeros (2, 1, 1, 2), "unknown type gives zeros");

% Not 3-D: printed, nothing returned.
undefined = "element number 1 undefined in return list";
flat = {"XDIM=3\nYDIM=4\nTYPE=float\nPIXSIZE=32 bits\n", "", "VX=1\nVY=1\n"};
for i = 1:numel (flat)
  name = fullfile (dir, "flat.inr");
  write_inr (name, flat{i});
  [text, msg] = run_printing (@() loadBlockVolume (name), 1);
  expect_equal ({text, msg}, {"Only 3D images are supported\n", undefined},
                sprintf ("not 3-D, case %d: printed, nothing returned", i));
end
name = fullfile (dir, "vz.inr");
write_inr (name, "XDIM=2\nVZ=4\nTYPE=float\nPIXSIZE=32 bits\nVDIM=1\n", [1 2 3 4 5 6 7 8], "float32");
out = expect_output (@() loadBlockVolume (name), info (name, [2 0 0], [0 0 4], 1, "float 32 bits"),
                     "VZ alone makes it 3-D", 1);
expect_equal (size (out{1}), [2 0 0], "extents the header does not name stay 0");

% Only output 1 is assigned when three are requested.
name = fullfile (dir, "volume.inr");
clear a b c;
msg = "";
text = evalc ("try, [a, b, c] = loadBlockVolume (name); catch err, msg = err.message; end");
expect_equal (msg, "element number 2 undefined in return list", "three outputs: the second is not assigned");
expect_equal (a, volume, "three outputs: the first is");

% Usage problems are printed; nothing is read.
expect_output (@() loadBlockVolume (), "Need to provide a filename\n", "no arguments", 0);
expect_output (@() loadBlockVolume (name), "Need to provide an output\n", "no output", 0);
for bad = {42, {name}, [name; name], single(1), true}
  [text, msg] = run_printing (@() loadBlockVolume (bad{1}), 1);
  expect_equal (text, "Filename must be a character row vector\n", ["file name of class " class(bad{1})]);
  expect_equal (msg, undefined, ["no output for a " class(bad{1}) " name"]);
end

% Errors of the library, with their location.
missing = fullfile (dir, "missing.inr");
expect_error (@() loadBlockVolume (missing), ["loadBlockVolume: open: " missing "\n\tio/ioinr:308"], "missing file", 1);
expect_error (@() loadBlockVolume (""), "loadBlockVolume: open: \n\tio/ioinr:308", "empty file name", 1);

name = fullfile (dir, "short.inr");
write_inr (name, "XDIM=2\nYDIM=2\nZDIM=2\nVDIM=1\nTYPE=float\nPIXSIZE=64 bits\n", 1:5, "float64");
[text, msg] = run_printing (@() loadBlockVolume (name), 1);
expect_equal ({text, msg}, {"", ["loadBlockVolume: short read: " name " (40 of 64 voxel bytes)\n\tio/ioinr:184"]},
              "short plain data: refused before printing or allocating");
gzip (name);
[text, msg] = run_printing (@() loadBlockVolume ([name ".gz"]), 1);
expect_equal (text, info ([name ".gz"], [2 2 2], [0 0 0], 1, "float 64 bits"),
              "short compressed data: lines already printed");
expect_equal (msg, ["loadBlockVolume: short read: " name ".gz (40 of 64 voxel bytes)\n\tio/ioinr:184"],
              "short compressed data");

name = fullfile (dir, "negative.inr");
write_inr (name, "XDIM=2\nYDIM=-2\nZDIM=2\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n");
expect_error (@() loadBlockVolume (name), ["loadBlockVolume: bad YDIM in " name ": -2\n\tio/ioinr:331"],
              "negative extent", 1);

tooLarge = @(n) ["loadBlockVolume: too large: " n ...
                  " (volumes must stay below 2^31 values and 2^32 bytes)\n\tio/ioinr:160"];
name = fullfile (dir, "huge.inr");
write_inr (name, "XDIM=65536\nYDIM=32768\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n");
[text, msg] = run_printing (@() loadBlockVolume (name), 1);
expect_equal ({text, msg}, {"", tooLarge(name)}, "2^31 values: refused before printing or allocating");
write_inr (name, "XDIM=2147483647\nYDIM=2147483647\nZDIM=2147483647\nTYPE=fixed\nPIXSIZE=8 bits\n");
expect_error (@() loadBlockVolume (name), tooLarge (name), "huge zero-component volume", 1);

% A gzip file cut short inside the voxels.
name = fullfile (dir, "cut.inr");
write_inr (name, "XDIM=40\nYDIM=40\nZDIM=40\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n", rand (1, 64000), "float32");
gzip (name);
f = fopen ([name ".gz"]);
bytes = fread (f, Inf, "uint8");
fclose (f);
f = fopen ([name ".gz"], "w");
fwrite (f, bytes(1:end - 5000), "uint8");
fclose (f);
[text, msg] = run_printing (@() loadBlockVolume ([name ".gz"]), 1);
expect_equal (msg, ["loadBlockVolume: close: " name ".gz (error -5)\n\tio/ioinr:182"], "truncated gzip file");

% Headers of several 256-byte blocks (other writers make them for extra lines; the last block ends
% in "##}"): the keys of every block count and the voxels start behind the last block.
volume = single (reshape (1:24, 2, 3, 4) / 4);
name = fullfile (dir, "blocks.inr");
text = ["#INRIMAGE-4#{\nXDIM=2\nYDIM=3\nZDIM=4\nTYPE=float\nPIXSIZE=32 bits\n#" repmat("c", 1, 300) ...
        "\nVDIM=1\nCPU=decm\nVX=0.5\nVY=1\nVZ=2\n"];
text = [text repmat("\n", 1, 512 - 4 - numel (text)) "##}\n"];
f = fopen (name, "w");
fwrite (f, text, "char");
fwrite (f, volume, "float32");
fclose (f);
out = expect_output (@() loadBlockVolume (name), info (name, [2 3 4], [0.5 1 2], 1, "float 32 bits"),
                     "header of two blocks: printed lines", 2);
expect_equal (out{1}, double (volume), "header of two blocks: the voxels behind it");
gzip (name);
out = expect_output (@() loadBlockVolume ([name ".gz"]), info ([name ".gz"], [2 3 4], [0.5 1 2], 1, "float 32 bits"),
                     "gzip file with a header of two blocks", 1);
expect_equal (out{1}, double (volume), "gzip file with a header of two blocks: the voxels");

% Big-endian files (CPU=sun or sgi) are read in their byte order.
for cpu = {"sun", "sgi"}
  name = fullfile (dir, ["big_" cpu{1} ".inr"]);
  lines = ["XDIM=4\nYDIM=5\nZDIM=6\nVDIM=3\nTYPE=float\nPIXSIZE=32 bits\nCPU=" cpu{1} "\n"];
  write_inr (name, lines);
  f = fopen (name, "a", "ieee-be");
  fwrite (f, permute (field, [4 1 2 3]), "float32");
  fclose (f);
  out = expect_output (@() loadBlockVolume (name), info (name, [4 5 6], [0 0 0], 3, "float 32 bits"),
                       ["big-endian field, CPU=" cpu{1}], 1);
  expect_equal (out{1}, double (single (field)), ["big-endian field values, CPU=" cpu{1}]);
end
name = fullfile (dir, "big_tensor.inr.gz");
write_inr (name(1:end-3), "XDIM=3\nYDIM=2\nZDIM=4\nVDIM=1\nTYPE=float\nPIXSIZE=64 bits\nCPU=sun\n");
f = fopen (name(1:end-3), "a", "ieee-be");
fwrite (f, tensor(:, :, :, 1), "float64");
fclose (f);
gzip (name(1:end-3));
out = expect_output (@() loadBlockVolume (name), info (name, [3 2 4], [0 0 0], 1, "float 64 bits"), "big-endian doubles", 1);
expect_equal (out{1}, tensor(:, :, :, 1), "big-endian doubles, every bit");

% Damage zlib meets while it reads the header is corrupt data, as in the voxels (it read as an empty
% header, "Only 3D images are supported"): a small file of one member whose checksum no longer matches.
name = fullfile (dir, "damaged.inr");
write_inr (name, "XDIM=2\nYDIM=2\nZDIM=2\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n", 1:8, "float32");
gzip (name);
f = fopen ([name ".gz"], "r+");
fseek (f, -8, SEEK_END);
crc = fread (f, 1, "uint8");
fseek (f, -8, SEEK_END);
fwrite (f, bitxor (crc, 90), "uint8");
fclose (f);
[text, msg] = run_printing (@() loadBlockVolume ([name ".gz"]), 1);
expect_equal ({text, msg}, {"", ["loadBlockVolume: corrupt data: " name ".gz (incorrect data check)\n\tio/ioinr:315"]},
              "damage found while reading the header");

% A directory is an open error naming it (it read as an empty header).
folder = fullfile (dir, "folder.inr");
mkdir (folder);
expect_error (@() loadBlockVolume (folder), ["loadBlockVolume: open: " folder " (is a directory)\n\tio/ioinr:306"],
              "directory", 1);

% An allocation failure reaches the host as "Unknown Error": a fresh Octave with little address
% space asks for an 8 GiB output from a compressed header; the same header in a plain file is refused
% by the file's length before anything is allocated.
name = fullfile (dir, "alloc.inr");
write_inr (name, "XDIM=1024\nYDIM=1024\nZDIM=1023\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n");
gzip (name);
octave = fullfile (OCTAVE_HOME, "bin", "octave-cli");
toolbox = fileparts (which ("loadBlockVolume"));
cases = {[name ".gz"], "[loadBlockVolume: Unknown Error]", "allocation failure: Unknown Error"
         name, ["[loadBlockVolume: short read: " name " (0 of 4290772992 voxel bytes)\n\tio/ioinr:184]"], ...
         "a truncated plain file announcing gigabytes allocates nothing"};
for i = 1:rows (cases)
  script = sprintf (["addpath ('%s'); try, x = loadBlockVolume ('%s'); catch err, " ...
                     "printf ('[%%s]', err.message); end"], toolbox, cases{i, 1});
  command = sprintf (["bash -c \"ulimit -v 4000000; '%s' --norc --quiet --no-window-system " ...
                      "--eval \\\"%s\\\" 2>/dev/null\""], octave, script);
  [status, text] = system (command);
  expect_true (! isempty (strfind (text, cases{i, 2})), cases{i, 3});
end

confirm_recursive_rmdir (false, "local");
rmdir (dir, "s");
