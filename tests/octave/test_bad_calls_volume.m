% Bad calls of the volume functions, each made in a child Octave (bad_call_sweep) in an empty directory:
% wrong argument counts, every argument in every class it must not be, empty arrays, NaN and Inf,
% wrong shapes, absurd sizes, and names that cannot name a volume file, for the NIfTI-1 pair and the
% INR pair. Usage problems are printed and the call returns normally; failures of the library (and
% classes that cannot be stored) are errors with the library's message. A refused call leaves no file
% behind.
1;

add = @bad_call_add;
with = @bad_call_with;

function text = lines (file, sz, sp, bits)
  text = sprintf (["Writing     %s\nSize:       (%d,%d,%d)\nSpacing:    (%f,%f,%f)\nDimensions: 3D\n" ...
                   "Components: 1\nType:       %d bits\n"], file, sz, sp, bits);
end

function text = block_lines (action, file, sz, sp, ncomp, bits)
  % The six lines an INR gateway prints before it reads or writes the voxels.
  text = sprintf (["%-12s%s\nSize:       (%d,%d,%d)\nSpacing:    (%f,%f,%f)\nDimensions: 3D\n" ...
                   "Components: %d\nType:       float %d bits\n"], action, file, sz, sp, ncomp, bits);
end

calls = cell (0, 7);
fixtures = tempname ();
mkdir (fixtures);
img = uint8 (reshape (1:24, 2, 3, 4));
good = fullfile (fixtures, "good.nii");
evalc ("saveNeuroVolume (good, img, [1 2 3]); saveNeuroVolume ([good '.gz'], img, [1 2 3]);");
mkdir (fullfile (fixtures, "dir.nii"));
mkdir (fullfile (fixtures, "dir.nii.gz"));
for name = {"empty.nii", "empty.nii.gz"}
  fclose (fopen (fullfile (fixtures, name{1}), "w"));
end
% The forms of a name that are not a character row vector (the char form of the variants is one).
not_names = [bad_call_variants(double("a.nii"))(2:end), {"a.nii"', ["a.nii"; "b.nii"], repmat("a.nii", [1 1 2])}];

% ---- loadNeuroVolume ----------------------------------------------------------------------------
fname = "loadNeuroVolume";
p = "loadNeuroVolume: ";
usage = "[I,spacing] = loadNeuroVolume (filename, verbose)\n";
undefined = "element number 1 undefined in return list";
image = "isequal (out{1}, uint8 (reshape (1:24, 2, 3, 4)))";
verbose = ["Reading     " good "\nSize:       (2,3,4)\nSpacing:    (1.000000,2.000000,3.000000)\nType:       0\n"];

% Argument and output counts.
calls = add (calls, fname, {}, 0, [usage "Need to provide a filename\n"], "");
calls = add (calls, fname, {}, 1, [usage "Need to provide a filename\n"], undefined);
calls = add (calls, fname, {good}, 0, [usage "Need to provide an output\n"], "");
calls = add (calls, fname, {good}, 1, "", "", {}, image);
calls = add (calls, fname, {good}, 2, "", "", {}, [image " && isequal (out{2}, [1 2 3])"]);
calls = add (calls, fname, {good}, 3, "", "element number 2 undefined in return list");
calls = add (calls, fname, {good, 1, 1}, 1, "", "", {}, image);

% Names that are not a character row vector, or cannot name a file.
for v = not_names
  calls = add (calls, fname, {v{1}}, 1, [usage "Filename must be a character row vector\n"], undefined);
end
nul = [usage "Filename must not hold a NUL character\n"];
calls = add (calls, fname, {[good char(0) "x"]}, 1, nul, undefined);
calls = add (calls, fname, {[good char(0) ".gz"]}, 1, nul, undefined);
calls = add (calls, fname, {""}, 1, "", [p "Could not find extension: \n\tio/filename:67"]);
calls = add (calls, fname, {bad_call_make("char (zeros (0, 2^40))")}, 1, "", [p "Could not find extension: \n\tio/filename:67"]);
calls = add (calls, fname, {"missing.nii"}, 1, "", [p "open\n\tio/ionii:435"]);
calls = add (calls, fname, {"missing.nii.gz"}, 1, "", [p "open: missing.nii.gz\n\tio/ionii:423"]);
% Nothing to read: the header keeps its defaults and datatype 0. A directory is an open error.
for name = {"empty.nii", "empty.nii.gz"}
  calls = add (calls, fname, {fullfile(fixtures, name{1})}, 1, "", [p "format (0) not supported\n\tio/ionii:452"]);
end
for name = {"dir.nii", "dir.nii.gz"}
  folder = fullfile (fixtures, name{1});
  calls = add (calls, fname, {folder}, 1, "", [p "open: " folder " (is a directory)\n\tio/ionii:421"]);
end
dirgz = fullfile (fixtures, "dir.nii.gz");

% verbose in every class: only a numeric 1-by-1 value equal to 1 prints (its real part, for a
% complex one); NaN, Inf, empty and absurdly large values print nothing.
for v = bad_call_variants (1)
  shown = "";
  if (isnumeric (v{1}))
    shown = verbose;
  end
  calls = add (calls, fname, {good, v{1}}, 1, shown, "", {}, image);
end
for v = {NaN, Inf, -Inf, [], zeros(1, 0), [1 1], bad_call_make("zeros (2^31, 0)"), bad_call_make("zeros (1, 0, 2^40)")}
  calls = add (calls, fname, {good, v{1}}, 1, "", "", {}, image);
end

% ---- saveNeuroVolume ----------------------------------------------------------------------------
fname = "saveNeuroVolume";
p = "saveNeuroVolume: ";
out = "out.nii";
written = lines (out, [2 3 4], [1 1 1], 8);
need = "Need to provide a filename and an image\n";
ok = {out};  % the file a call that is not refused writes

% Argument and output counts.
calls = add (calls, fname, {}, 0, need, "");
calls = add (calls, fname, {out}, 0, need, "");
calls = add (calls, fname, {out, img}, 1, "Do not provide an output\n", undefined);
calls = add (calls, fname, {out, img}, 0, written, "", ok);
calls = add (calls, fname, {out, img, [4 5 6], "extra"}, 0, written, "", ok);

% Names that are not a character row vector, or cannot name the file to write.
for v = not_names
  calls = add (calls, fname, {v{1}, img}, 0, "Filename must be a character row vector\n", "");
end
calls = add (calls, fname, {[out char(0) ".gz"], img}, 0, "Filename must not hold a NUL character\n", "");
calls = add (calls, fname, {"", img}, 0, lines ("", [2 3 4], [1 1 1], 8), [p "Could not find extension: \n\tio/filename:67"]);
calls = add (calls, fname, {bad_call_make("char (zeros (0, 2^40))"), img}, 0, lines ("", [2 3 4], [1 1 1], 8),
             [p "Could not find extension: \n\tio/filename:67"]);
calls = add (calls, fname, {"nodir/out.nii", img}, 0, lines ("nodir/out.nii", [2 3 4], [1 1 1], 8),
             [p "open\n\tio/ionii:493"]);
calls = add (calls, fname, {"nodir/out.nii.gz", img}, 0, lines ("nodir/out.nii.gz", [2 3 4], [1 1 1], 8),
             [p "open: nodir/out.nii.gz\n\tio/ionii:481"]);
dir = fullfile (fixtures, "dir.nii");
calls = add (calls, fname, {dir, img}, 0, lines (dir, [2 3 4], [1 1 1], 8), [p "open: " dir " (is a directory)\n\tio/ionii:479"]);
calls = add (calls, fname, {dirgz, img}, 0, lines (dirgz, [2 3 4], [1 1 1], 8), [p "open: " dirgz " (is a directory)\n\tio/ionii:479"]);

% The image in every class: every numeric class is written (the Type line shows the bits of the
% class), the others are refused.
variants = bad_call_variants (double (img));  % char, cell, struct, logical, complex (twice), sparse,
real_full = "Image must be a real, full array\n";  % int8, uint16, int32, int64, single
outcomes = {
  "", [p "Unknown pixel type (got 4)"], {}
  "", [p "Unknown pixel type (got 1)"], {}
  "", [p "Unknown pixel type (got 2)"], {}
  "", [p "Unknown pixel type (got 3)"], {}
  real_full, "", {}
  real_full, "", {}
  real_full, "", {}
  lines(out, [2 3 4], [1 1 1], 8), "", ok
  lines(out, [2 3 4], [1 1 1], 16), "", ok
  lines(out, [2 3 4], [1 1 1], 32), "", ok
  lines(out, [2 3 4], [1 1 1], 64), "", ok
  lines(out, [2 3 4], [1 1 1], 32), "", ok
};
for k = 1:numel (variants)
  calls = add (calls, fname, {out, variants{k}}, 0, outcomes{k, :});
end
calls = add (calls, fname, {out, zeros(2, 3, 4, "uint32")}, 0, lines (out, [2 3 4], [1 1 1], 32), "", ok);
calls = add (calls, fname, {out, zeros(2, 3, 4, "uint64")}, 0, lines (out, [2 3 4], [1 1 1], 64), "", ok);
calls = add (calls, fname, {out, @sin}, 0, "Only 3D images/fields/tensors are supported (got 2 dimensions)\n", "");

% Shapes: two or five dimensions, several components, none, and absurdly many.
only3d = "Only 3D images/fields/tensors are supported (got %d dimensions)\n";
calls = add (calls, fname, {out, eye(3)}, 0, sprintf (only3d, 2), "");
calls = add (calls, fname, {out, zeros(2, 2, 1)}, 0, sprintf (only3d, 2), "");
calls = add (calls, fname, {out, zeros(2, 2, 2, 2, 2)}, 0, sprintf (only3d, 5), "");
calls = add (calls, fname, {out, bad_call_make("zeros (1, 1, 1, 1, 0, 2^40)")}, 0, sprintf (only3d, 6), "");
components = "Only one component per voxel can be stored (got %s)";
calls = add (calls, fname, {out, zeros(2, 2, 2, 3, "uint8")}, 0, "", [p sprintf(components, "3")]);
calls = add (calls, fname, {out, zeros(2, 2, 2, 0)}, 0, "", [p sprintf(components, "0")]);
calls = add (calls, fname, {out, bad_call_make("zeros (0, 2, 2, 2^32 + 1)")}, 0, "", [p sprintf(components, "4294967297")]);

% Empty and absurdly large extents: empty volumes are written, extents the header cannot hold are
% refused after the lines are printed.
calls = add (calls, fname, {out, zeros(0, 0, 0)}, 0, lines (out, [0 0 0], [1 1 1], 64), "", ok);
calls = add (calls, fname, {out, zeros(0, 3, 4, "uint16")}, 0, lines (out, [0 3 4], [1 1 1], 16), "", ok);
for n = [32768, 2^31, 2^32 - 1]
  calls = add (calls, fname, {out, bad_call_make(sprintf("zeros (%d, 0, 2)", n))}, 0,
               lines (out, [n 0 2], [1 1 1], 64), [p sprintf("size (%d,0,2) above 32767: out.nii\n\tio/ionii:474", n)]);
end

% Spacing in every class (the real numeric ones are read), of every wrong shape, and NaN or Inf
% (which are stored as they are).
for v = bad_call_variants ([1 2 3])
  if (isnumeric (v{1}) && isreal (v{1}) && ! issparse (v{1}))
    calls = add (calls, fname, {out, img, v{1}}, 0, lines (out, [2 3 4], [1 2 3], 8), "", ok);
  else
    calls = add (calls, fname, {out, img, v{1}}, 0, "Spacing must be a real, full numeric array\n", "");
  end
end
spacing = "Spacing matrix must be 1x3 (it is %s)\n";
shapes = {[1; 2; 3], "3x1"; [], "0x0"; [1 2], "1x2"; zeros(1, 3, 2), "1x6"; ones(3), "3x3"; {}, "0x0"
          bad_call_make("zeros (2^32 + 1, 0)"), "4294967297x0"; bad_call_make("zeros (1, 0, 2^40)"), "1x0"};
for i = 1:rows (shapes)
  calls = add (calls, fname, {out, img, shapes{i, 1}}, 0, sprintf (spacing, shapes{i, 2}), "");
end
% (The C library spells NaN and infinity in lower case, and the spacing is stored in single precision.)
for sp = {{[NaN Inf -Inf], "nan,inf,-inf"}, {[1e300 -0 1e-300], "inf,-0.000000,0.000000"}}
  text = strrep (written, "1.000000,1.000000,1.000000", sp{1}{2});
  calls = add (calls, fname, {out, img, sp{1}{1}}, 0, text, "", ok);
end
calls = add (calls, fname, {out, NaN(2, 2, 2), [1 1 1]}, 0, lines (out, [2 2 2], [1 1 1], 64), "", ok);

% ---- loadBlockVolume ----------------------------------------------------------------------------
fname = "loadBlockVolume";
p = "loadBlockVolume: ";
block = reshape (1:24, 2, 3, 4) / 8;
good = fullfile (fixtures, "good.inr");
evalc ("saveBlockVolume (good, block, [1 2 3]);");
mkdir (fullfile (fixtures, "dir.inr"));
fclose (fopen (fullfile (fixtures, "empty.inr"), "w"));
image = "isequal (out{1}, reshape (1:24, 2, 3, 4) / 8)";
loaded = block_lines ("Reading", good, [2 3 4], [1 2 3], 1, 32);
not_names = [bad_call_variants(double("a.inr"))(2:end), {"a.inr"', ["a.inr"; "b.inr"], repmat("a.inr", [1 1 2])}];
long = [repmat("a", 1, 5000) ".inr"];  % longer than an error message can hold: it is cut
long_open = ["open: " long](1:1023);

% Argument and output counts; inputs after the first are not read.
calls = add (calls, fname, {}, 0, "Need to provide a filename\n", "");
calls = add (calls, fname, {}, 1, "Need to provide a filename\n", undefined);
calls = add (calls, fname, {good}, 0, "Need to provide an output\n", "");
calls = add (calls, fname, {good}, 1, loaded, "", {}, image);
calls = add (calls, fname, {good}, 2, loaded, "", {}, [image " && isequal (out{2}, [1 2 3])"]);
calls = add (calls, fname, {good}, 3, loaded, "element number 2 undefined in return list");
calls = add (calls, fname, {good, {1}, struct("a", 1), @sin, NaN}, 1, loaded, "", {}, image);

% Names that are not a character row vector, or cannot name a file.
for v = not_names
  calls = add (calls, fname, {v{1}}, 1, "Filename must be a character row vector\n", undefined);
end
nul = "Filename must not hold a NUL character\n";
calls = add (calls, fname, {[good char(0) "x"]}, 1, nul, undefined);
calls = add (calls, fname, {[good char(0) ".gz"]}, 1, nul, undefined);
calls = add (calls, fname, {[good char(0)]}, 1, nul, undefined);
calls = add (calls, fname, {""}, 1, "", [p "open: \n\tio/ioinr:308"]);
calls = add (calls, fname, {bad_call_make("char (zeros (0, 2^40))")}, 1, "", [p "open: \n\tio/ioinr:308"]);
calls = add (calls, fname, {"missing.inr"}, 1, "", [p "open: missing.inr\n\tio/ioinr:308"]);
calls = add (calls, fname, {long}, 1, "", [p long_open]);
% Nothing to read: no extent, so not 3-D. A directory is an open error.
calls = add (calls, fname, {fullfile(fixtures, "empty.inr")}, 1, "Only 3D images are supported\n", undefined);
calls = add (calls, fname, {fullfile(fixtures, "dir.inr")}, 1, "",
             [p "open: " fullfile(fixtures, "dir.inr") " (is a directory)\n\tio/ioinr:306"]);

% ---- saveBlockVolume ----------------------------------------------------------------------------
fname = "saveBlockVolume";
p = "saveBlockVolume: ";
out = "out.inr";
written = block_lines ("Writing", out, [2 3 4], [1 1 1], 1, 32);
need = "Need to provide a filename and an image\n";
ok = {out};

% Argument and output counts; with four inputs or more the spacing is not read.
calls = add (calls, fname, {}, 0, need, "");
calls = add (calls, fname, {out}, 0, need, "");
calls = add (calls, fname, {out, block}, 1, "Do not provide an output\n", undefined);
calls = add (calls, fname, {out, block}, 0, written, "", ok);
calls = add (calls, fname, {out, block, [4 5 6], "extra"}, 0, written, "", ok);
calls = add (calls, fname, {out, block, {}, struct("a", 1)}, 0, written, "", ok);

% Names that are not a character row vector, or cannot name the file to write.
for v = not_names
  calls = add (calls, fname, {v{1}, block}, 0, "Filename must be a character row vector\n", "");
end
calls = add (calls, fname, {[out char(0) ".gz"], block}, 0, nul, "");
calls = add (calls, fname, {[out char(0)], block}, 0, nul, "");
calls = add (calls, fname, {"", block}, 0, block_lines ("Writing", "", [2 3 4], [1 1 1], 1, 32),
             [p "open: \n\tio/ioinr:385"]);
calls = add (calls, fname, {bad_call_make("char (zeros (0, 2^40))"), block}, 0,
             block_lines ("Writing", "", [2 3 4], [1 1 1], 1, 32), [p "open: \n\tio/ioinr:385"]);
calls = add (calls, fname, {"nodir/out.inr", block}, 0, block_lines ("Writing", "nodir/out.inr", [2 3 4], [1 1 1], 1, 32),
             [p "open: nodir/out.inr\n\tio/ioinr:385"]);
blockdir = fullfile (fixtures, "dir.inr");
calls = add (calls, fname, {blockdir, block}, 0, block_lines ("Writing", blockdir, [2 3 4], [1 1 1], 1, 32),
             [p "open: " blockdir " (is a directory)\n\tio/ioinr:383"]);
calls = add (calls, fname, {long, block}, 0, block_lines ("Writing", long, [2 3 4], [1 1 1], 1, 32),
             [p long_open]);

% The image in every class: the real numeric ones and logical are written as floats, the others
% refused, as are values that are not a volume.
for v = [bad_call_variants(block), {zeros(2, 3, 4, "uint32"), zeros(2, 3, 4, "uint64"), @sin, {}}]
  if ((isnumeric (v{1}) || islogical (v{1})) && isreal (v{1}) && ! issparse (v{1}))
    calls = add (calls, fname, {out, v{1}}, 0, written, "", ok);
  else
    calls = add (calls, fname, {out, v{1}}, 0, "Image must be a real, full numeric or logical array\n", "");
  end
end

% Shapes: two or five dimensions, several components, none, and absurdly many.
only3d = "Only 3D images/fields/tensors are supported (got %d dimensions)\n";
calls = add (calls, fname, {out, eye(3)}, 0, sprintf (only3d, 2), "");
calls = add (calls, fname, {out, []}, 0, sprintf (only3d, 2), "");
calls = add (calls, fname, {out, zeros(2, 2, 1)}, 0, sprintf (only3d, 2), "");
calls = add (calls, fname, {out, zeros(2, 2, 2, 2, 2)}, 0, sprintf (only3d, 5), "");
calls = add (calls, fname, {out, bad_call_make("zeros (1, 1, 1, 1, 0, 2^40)")}, 0, sprintf (only3d, 6), "");
calls = add (calls, fname, {out, zeros(2, 3, 4, 3)}, 0, block_lines ("Writing", out, [2 3 4], [1 1 1], 3, 32), "", ok);
calls = add (calls, fname, {out, zeros(2, 3, 4, 6)}, 0, block_lines ("Writing", out, [2 3 4], [1 1 1], 6, 64), "", ok);
calls = add (calls, fname, {out, zeros(2, 3, 4, 0)}, 0, block_lines ("Writing", out, [2 3 4], [1 1 1], 0, 32), "", ok);
too_large = [p "too large: out.inr (volumes must stay below 2^31 values and 2^32 bytes)\n\tio/ioinr:160"];
calls = add (calls, fname, {out, bad_call_make("zeros (0, 2, 2, 2^32 + 1)")}, 0, "", too_large);
calls = add (calls, fname, {out, bad_call_make("zeros (0, 2, 2, 2^31)")}, 0, "", too_large);

% Empty and absurdly large extents: empty volumes are written, extents of 2^31 or more (also those
% that are 0 modulo 2^32) are refused before anything is printed.
calls = add (calls, fname, {out, zeros(0, 0, 0)}, 0, block_lines ("Writing", out, [0 0 0], [1 1 1], 1, 32), "", ok);
calls = add (calls, fname, {out, bad_call_make("zeros (2^31 - 1, 0, 2)")}, 0,
             block_lines ("Writing", out, [2^31-1 0 2], [1 1 1], 1, 32), "", ok);
for n = [2^31, 2^32, 2^32 + 2]
  calls = add (calls, fname, {out, bad_call_make(sprintf("zeros (%d, 0, 2)", n))}, 0, "", too_large);
end
calls = add (calls, fname, {out, bad_call_make("zeros (2, 2^32, 0)")}, 0, "", too_large);

% Spacing in every class, of every wrong shape, and NaN or Inf (which are written as they are);
% spacings whose lines do not fit the header are refused before a file exists.
for v = [bad_call_variants([1 2 3]), {{}, @sin}]
  if (isnumeric (v{1}) && isreal (v{1}) && ! issparse (v{1}))
    calls = add (calls, fname, {out, block, v{1}}, 0, block_lines ("Writing", out, [2 3 4], [1 2 3], 1, 32), "", ok);
  else
    calls = add (calls, fname, {out, block, v{1}}, 0, "Spacing must be a real, full numeric array\n", "");
  end
end
spacing = "Spacing matrix must be 1x3 (it is %s)\n";
shapes = {[1; 2; 3], "3x1"; [], "0x0"; [1 2], "1x2"; zeros(1, 3, 2), "1x6"; ones(3), "3x3"
          bad_call_make("zeros (2^32 + 1, 0)"), "4294967297x0"; bad_call_make("zeros (1, 0, 2^40)"), "1x0"};
for i = 1:rows (shapes)
  calls = add (calls, fname, {out, block, shapes{i, 1}}, 0, sprintf (spacing, shapes{i, 2}), "");
end
for sp = {{[NaN Inf -Inf], "nan,inf,-inf"}, {[1e300 -0 1e-300], "inf,-0.000000,0.000000"}}
  text = strrep (written, "1.000000,1.000000,1.000000", sp{1}{2});
  calls = add (calls, fname, {out, block, sp{1}{1}}, 0, text, "", ok);
end
huge = single ([-3e38 -3e38 -3e38]);
calls = add (calls, fname, {out, zeros(10000, 10000, 0), double(huge)}, 0,
             block_lines ("Writing", out, [10000 10000 0], huge, 1, 32),
             [p "header too long: out.inr (the lines do not fit into 252 bytes)\n\tio/ioinr:381"]);
calls = add (calls, fname, {out, NaN(2, 2, 2), [1 1 1]}, 0, block_lines ("Writing", out, [2 2 2], [1 1 1], 1, 32), "", ok);
calls = add (calls, fname, {out, -Inf(2, 2, 2, 6)}, 0, block_lines ("Writing", out, [2 2 2], [1 1 1], 6, 64), "", ok);

bad_call_sweep (calls);
confirm_recursive_rmdir (false, "local");
rmdir (fixtures, "s");
