% loadNeuroVolume from the host: the image and spacing of every element type it returns, the printed
% lines, the usage problems and the raised errors.
1;

function [text, msg] = printed (f, nout)
  % What f() asking for NOUT outputs prints, and the message of the error it ends in ("" for none).
  msg = "";
  text = evalc ("try; quor_call (f, nout); catch err; msg = err.message; end");
end

function save_quietly (varargin)
  evalc ("saveNeuroVolume (varargin{:})");
end

function patch (file, offset, value, precision, arch)
  % Overwrites header bytes of FILE in place.
  if (nargin < 5)
    arch = "ieee-le";
  end
  fid = fopen (file, "r+");
  fseek (fid, offset, SEEK_SET);
  fwrite (fid, value, precision, 0, arch);
  fclose (fid);
end

function file = copy_patched (source, file, offset, value, precision, arch)
  copyfile (source, file);
  if (nargin < 6)
    arch = "ieee-le";
  end
  patch (file, offset, value, precision, arch);
end

dir = tempname ();
mkdir (dir);
usage = "[I,spacing] = loadNeuroVolume (filename, verbose)\n";
undefined = "element number 1 undefined in return list";

% Every element type the function returns, plain and compressed, with its spacing.
grid = reshape (0:59, 5, 4, 3);
images = {uint8(grid * 4), uint16(grid * 1000 + 5535), single(grid / 7 - 3)};
images{1}(end) = 255;
images{2}(end) = 65535;
images{3}(1:3) = [Inf, -Inf, NaN];
spacing = [0.5 1.25 3];
for ext = {".nii", ".nii.gz"}
  for i = 1:numel (images)
    file = fullfile (dir, ["v_" class(images{i}) ext{1}]);
    save_quietly (file, images{i}, spacing);
    [I, s] = loadNeuroVolume (file);
    expect_equal (I, images{i}, ["image of " file]);
    expect_equal (s, spacing, ["spacing of " file]);
    expect_equal (loadNeuroVolume (file), images{i}, ["one output: " file]);
  end
end
f8 = fullfile (dir, "v_uint8.nii");

% uint16 voxels come back unchanged, without rescaling.
expect_equal (max (loadNeuroVolume (fullfile (dir, "v_uint16.nii"))(:)), uint16 (65535), "uint16 full range");

% verbose 1 prints the four lines.
big = fullfile (dir, "big.nii.gz");
save_quietly (big, zeros (256, 256, 128, "single"), [1 1 2.5]);
lines = ["Reading     " big "\nSize:       (256,256,128)\nSpacing:    (1.000000,1.000000,2.500000)\n" ...
         "Type:       2\n"];
out = expect_output (@() loadNeuroVolume (big, 1), lines, "verbose 1", 1);
expect_equal (size (out{1}), [256 256 128], "verbose load still returns the image");
expect_output (@() loadNeuroVolume (big, int8 (1)), lines, "verbose int8(1) is numeric 1", 1);
quiet = {2, true, [1 1], 0, "1", {1}};
for i = 1:numel (quiet)
  expect_output (@() loadNeuroVolume (f8, quiet{i}), "", sprintf ("verbose case %d prints nothing", i), 1);
end
expect_output (@() loadNeuroVolume (f8, 1, 1), "", "a third argument silences verbose", 1);
expect_output (@() loadNeuroVolume (f8, 1),
               ["Reading     " f8 "\nSize:       (5,4,3)\nSpacing:    (0.500000,1.250000,3.000000)\n" ...
                "Type:       0\n"], "verbose on uint8", 1);

% Usage problems are printed and the call returns normally.
expect_output (@() loadNeuroVolume (), [usage "Need to provide a filename\n"], "no argument");
expect_output (@() loadNeuroVolume (f8), [usage "Need to provide an output\n"], "no output requested");
bad_names = {42, {f8}, [f8; f8], f8', int8(f8)};
for i = 1:numel (bad_names)
  [text, msg] = printed (@() loadNeuroVolume (bad_names{i}), 1);
  expect_equal (text, [usage "Filename must be a character row vector\n"], sprintf ("bad name %d", i));
  expect_equal (msg, undefined, sprintf ("bad name %d assigns nothing", i));
end

% A float64 file: printed, no image; the spacing is still returned.
dbl = fullfile (dir, "double.nii");
save_quietly (dbl, rand (2, 3, 4), [2 3 4]);
[text, msg] = printed (@() loadNeuroVolume (dbl), 1);
expect_equal (text, "Unsupported pixel type (3)\n", "float64 file printed");
expect_equal (msg, undefined, "float64 file assigns no image");
evalc ("[~, s] = loadNeuroVolume (dbl);");
expect_equal (s, [2 3 4], "float64 file still gives its spacing");

% Three outputs: only the image is assigned.
clear a b c
try
  [a, b, c] = loadNeuroVolume (f8);
  msg = "(no error)";
catch err
  msg = err.message;
end
expect_equal (msg, "element number 2 undefined in return list", "three outputs");
expect_equal (a, images{1}, "three outputs: the image is assigned");

% Library failures are MATLAB errors with their location line.
missing = fullfile (dir, "missing.nii");
expect_error (@() loadNeuroVolume (missing), "loadNeuroVolume: open\n\tio/ionii:435", "missing .nii", 1);
expect_error (@() loadNeuroVolume ([missing ".gz"]),
              ["loadNeuroVolume: open: " missing ".gz\n\tio/ionii:423"], "missing .nii.gz", 1);
expect_error (@() loadNeuroVolume ("brain"),
              "loadNeuroVolume: Could not find extension: brain\n\tio/filename:67", "no extension", 1);

cases = {
  "u512.nii",  70,  512,   "int16", "ieee-le", "format (512) not supported\n\tio/ionii:452"
  "be.nii",    0,   348,   "int32", "ieee-be", "format\n\tio/ionii:445"
  "neg.nii",   44,  -2,    "int16", "ieee-le", "negative size (5,-2,3): %s\n\tio/ionii:455"
  "far.nii",   108, 1000,  "float32", "ieee-le", "vox_offset (1000) outside the file: %s\n\tio/ionii:459"
  "huge.nii",  42,  [32767 32767 3], "int16", "ieee-le", "volume too large (32767,32767,3): %s\n\tio/ionii:457"
};
for i = 1:rows (cases)
  file = copy_patched (f8, fullfile (dir, cases{i, 1}), cases{i, 2:5});
  expect_error (@() loadNeuroVolume (file), ["loadNeuroVolume: " strrep(cases{i, 6}, "%s", file)],
                ["crafted " cases{i, 1}], 1);
end

% Voxel data that ends early names the file. A plain file's size is known: it is refused with the
% header, before anything is allocated or printed; a .gz file when its voxels run out, after the
% verbose lines.
bytes = fileread (f8);
short = fullfile (dir, "short.nii");
fid = fopen (short, "w");
fwrite (fid, bytes(1:end - 1));
fclose (fid);
[text, msg] = printed (@() loadNeuroVolume (short, 1), 1);
expect_equal ({text, msg}, {"", ["loadNeuroVolume: voxel data too short: " short "\n\tio/ionii:461"]},
              "short plain file: refused with the header");
gzip (short);
[text, msg] = printed (@() loadNeuroVolume ([short ".gz"], 1), 1);
expect_equal (text, ["Reading     " short ".gz\nSize:       (5,4,3)\n" ...
                     "Spacing:    (0.500000,1.250000,3.000000)\nType:       0\n"],
              "short .gz file: verbose lines first");
expect_equal (msg, ["loadNeuroVolume: voxel data too short: " short ".gz\n\tio/ionii:296"], "short .gz file");

% What the image leaves out of the file is a warning with an identifier, and the image is the
% stored first volume: more volumes (dim(1) > 3, dim(5:8) above 1), intensity scaling.
grid16 = reshape (uint16 (1:24), 2, 3, 4);
base = fullfile (dir, "base.nii");
save_quietly (base, grid16);
warnings = {
  "volumes.nii", {40, [4 2 3 4 20], "int16"}, "quor:loadNeuroVolume:volumes", "%s holds 20 volumes: only the first is returned"
  "volumes5.nii.gz", {40, [5 2 3 4 2 3], "int16"}, "quor:loadNeuroVolume:volumes", "%s holds 6 volumes: only the first is returned"
  "scaled.nii", {112, [2 10], "float32"}, "quor:loadNeuroVolume:scaling", ...
  "%s asks for intensity scaling (scl_slope 2, scl_inter 10): the stored values are returned unscaled"
  "offset.nii", {112, [1 -0.5], "float32"}, "quor:loadNeuroVolume:scaling", ...
  "%s asks for intensity scaling (scl_slope 1, scl_inter -0.5): the stored values are returned unscaled"
};
for i = 1:rows (warnings)
  file = fullfile (dir, warnings{i, 1});
  if (strcmp (file(end-2:end), ".gz"))
    copy_patched (base, file(1:end-3), warnings{i, 2}{:});
    gzip (file(1:end-3));
  else
    copy_patched (base, file, warnings{i, 2}{:});
  end
  lastwarn ("", "");
  [text, msg] = printed (@() loadNeuroVolume (file), 1);
  [wmsg, wid] = lastwarn ();
  expected = ["loadNeuroVolume: " strrep(warnings{i, 4}, "%s", file)];
  expect_equal ({wmsg, wid, msg}, {expected, warnings{i, 3}, ""}, ["warning for " warnings{i, 1}]);
  expect_equal (loadNeuroVolume (file), grid16, ["the stored first volume of " warnings{i, 1}]);
  % Turned off by its identifier.
  state = warning ("off", warnings{i, 3});
  lastwarn ("", "");
  I = loadNeuroVolume (file);
  expect_equal (lastwarn (), "", ["warning turned off for " warnings{i, 1}]);
  warning (state);
end
% Both at once; none for a slope of 0 (no scaling, as the standard says) or of 1 with intercept 0.
both = copy_patched (fullfile (dir, "volumes.nii"), fullfile (dir, "both.nii"), 112, [0.5 0], "float32");
evalc ("I = loadNeuroVolume (both);", "");
state = warning ("query", "quor:loadNeuroVolume:volumes");
warning ("error", "quor:loadNeuroVolume:volumes");
expect_error (@() loadNeuroVolume (both), ["loadNeuroVolume: " both " holds 20 volumes: only the first is returned"],
              "a warning made an error is raised", 1);
warning (state);
for pair = {[0 7], [1 0]}
  file = copy_patched (base, fullfile (dir, "unscaled.nii"), 112, pair{1}, "float32");
  lastwarn ("", "");
  I = loadNeuroVolume (file);
  expect_equal (lastwarn (), "", sprintf ("no warning for scl_slope %g, scl_inter %g", pair{1}));
end

% The two-file form (magic "ni1", the voxels in a .img file beside the header) is refused.
pair = copy_patched (f8, fullfile (dir, "pair.hdr"), 344, double ("ni1"), "uint8");
patch (pair, 108, 0, "float32");
expect_error (@() loadNeuroVolume (pair),
              ["loadNeuroVolume: two-file NIfTI-1 (.hdr and .img) not supported: " pair "\n\tio/ionii:447"],
              "two-file form", 1);

% A directory is an open error naming it (it read as an empty file).
for name = {"folder.nii", "folder.nii.gz"}
  folder = fullfile (dir, name{1});
  mkdir (folder);
  expect_error (@() loadNeuroVolume (folder),
                ["loadNeuroVolume: open: " folder " (is a directory)\n\tio/ionii:421"], ["directory " name{1}], 1);
end

% Damage that zlib meets while it reads the header is corrupt data, as in the voxels (it read as an
% empty header): a .gz file of one small member whose checksum no longer matches.
damaged = fullfile (dir, "damaged.nii");
copyfile (f8, damaged);
gzip (damaged);
fid = fopen ([damaged ".gz"], "r+");
fseek (fid, -8, SEEK_END);
crc = fread (fid, 1, "uint8");
fseek (fid, -8, SEEK_END);
fwrite (fid, bitxor (crc, 90), "uint8");
fclose (fid);
expect_error (@() loadNeuroVolume ([damaged ".gz"]),
              ["loadNeuroVolume: corrupt data: " damaged ".gz (incorrect data check)\n\tio/ionii:430"],
              "damage found while reading the header", 1);

% An allocation failure reaches the caller as "Unknown Error" (Octave drops the final line feed). A
% second Octave, limited to 3 GB of address space, loads a .gz header announcing 4.29 GB of uint16
% voxels; the same header in a plain file is refused before anything is allocated.
huge = copy_patched (f8, fullfile (dir, "huge.nii"), 42, [32767 32767 2], "int16");
patch (huge, 70, 4, "int16");
gzip (huge);
octave_cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
toolbox = fileparts (which ("loadNeuroVolume"));
cases = {[huge ".gz"], "[loadNeuroVolume: Unknown Error]", "allocation failure"
         huge, ["[loadNeuroVolume: voxel data too short: " huge "\n\tio/ionii:461]"], ...
         "a truncated plain file announcing gigabytes allocates nothing"};
for i = 1:rows (cases)
  c = {cases(i, :)};
  script = sprintf (["addpath ('%s'); try; a = loadNeuroVolume ('%s');" ...
                     " catch err; printf ('[%%s]', err.message); end"], toolbox, c{1}{1});
  [~, text] = system (sprintf (["ulimit -v 3000000; '%s' --norc --quiet --no-window-system" ...
                                " --eval \"%s\" 2>/dev/null"], octave_cli, script));
  expect_equal (text, c{1}{2}, c{1}{3});
end

confirm_recursive_rmdir (false, "local");
rmdir (dir, "s");
