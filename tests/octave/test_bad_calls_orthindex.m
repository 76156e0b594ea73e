% Bad calls of the kd-tree functions, each made in a child Octave (bad_call_sweep): wrong argument
% counts, every argument in every class it must not be, plain structures and other objects where an
% orthindex object is read, damaged objects, empty arrays, NaN and Inf, wrong shapes and absurd sizes.
% A refused call prints a line and returns without output (so asking for one is an error of the
% host); memory that a call cannot obtain is an error of the host. Calls that are not refused answer.
1;

function code = literal (v)
  % Code that evaluates to V: a numeric array to the last bit, or a column cell of them.
  if (iscell (v))
    code = sprintf ("{%s}", strjoin (cellfun (@literal, v, "UniformOutput", false)', "; "));
  elseif (isempty (v))
    code = sprintf ("zeros (%d, %d)", size (v));  % mat2str (v, n) writes every empty array as []
  else
    code = mat2str (v, 17);
  end
end

% Rows of the table: these functions leave no files.
add = @(calls, fname, args, nout, printed, msg, varargin) ...
  bad_call_add (calls, fname, args, nout, printed, msg, {}, varargin{:});
with = @bad_call_with;

calls = cell (0, 7);
[t, P] = orthindex_sample ("tree");
bytes = struct (t).tree;
undefined = "element number 1 undefined in return list";
memory = "out of memory or dimension too large for Octave's index type";
is_tree = @(points) sprintf ("strcmp (class (out{1}), 'orthindex') && isequal (struct (out{1}).tree, %s)",
                             literal (struct (orthindex (points)).tree));

% ---- orthindex ----------------------------------------------------------------------------------
fname = "orthindex";
built = is_tree (P);
% What the host says when the constructor M-file leaves its output unset (naming a line of its own).
try
  evalc ("unused = orthindex ('abc');");
  unassigned = "";
catch err
  unassigned = err.message;
end
expect_true (strncmp (unassigned, "'t' undefined near line ", 24), "a refused build sets no output");
calls = add (calls, fname, {}, 1, "", "", "strcmp (class (out{1}), 'orthindex') && isempty (struct (out{1}).tree)");
calls = add (calls, fname, {}, 0, "", "");
calls = add (calls, fname, {P}, 1, "", "", built);
calls = add (calls, fname, {P}, 2, "", "orthindex: function called with too many outputs");
calls = add (calls, fname, {P, 5, "x"}, 1, "", "", built);

% The points in every class: numeric ones are trees (complex ones over their real part, the others
% over their values in single precision); the rest is refused, a structure as one without a tree.
numeric = "Must input a numeric Array.\n";
refusals = {numeric, numeric, "Invalid structure\n", numeric};
variants = bad_call_variants (P);
for k = 1:numel (variants)
  v = variants{k};
  if (k <= 4)
    calls = add (calls, fname, {v}, 1, refusals{k}, unassigned);
  else
    calls = add (calls, fname, {v}, 1, "", "", is_tree (single (real (full (v)))));
  end
end
for v = {@sin, bad_call_make("containers.Map ()"), t, sparse(true (3, 2))}
  calls = add (calls, fname, {v{1}}, 1, numeric, unassigned);
end

% Empty arrays, NaN and Inf, shapes, and sizes past the 32-bit counts of the tree.
none = "Input array must hold at least one point and one dimension.\n";
for v = {[], zeros(0, 3), zeros(3, 0), bad_call_make("zeros (2^31, 0)"), bad_call_make("zeros (0, 2^40)")}
  calls = add (calls, fname, {v{1}}, 1, none, unassigned);
end
for value = [NaN, Inf, -Inf]
  a = P;
  a(1:3:end) = value;
  calls = add (calls, fname, {a}, 1, "", "", is_tree (a));
end
calls = add (calls, fname, {NaN(4, 2)}, 1, "", "", is_tree (NaN (4, 2)));
for v = {rand(3, 2, 2), zeros(3, 2, 0), bad_call_make("zeros (0, 1, 2^40)")}
  calls = add (calls, fname, {v{1}}, 1, "Input array must be of size (npoints X ndim).\n", unassigned);
end
calls = add (calls, fname, {P(1, :)}, 1, "", "", is_tree (P(1, :)));
calls = add (calls, fname, {P(:, 1)}, 1, "", "", is_tree (P(:, 1)));
large = "Input array is too large: a tree must stay below 2^31 bytes.\n";
for v = {bad_call_make("sparse (3e4, 2e4)"), bad_call_make("sparse (2^40, 1)"), bad_call_make("sparse (6e7, 1)")}
  calls = add (calls, fname, {v{1}}, 1, large, unassigned);
end
% Within the counts, but more memory than the child may have: the host refuses it.
calls = add (calls, fname, {bad_call_make("sparse (5e7, 1)")}, 1, "", memory);

% Structures: only one whose one field "tree" holds uint8 is wrapped, nothing else checked.
invalid = "Invalid structure\n";
for s = {struct("tree", 1), struct("tree", int8 (bytes)), struct("tree", {{bytes}}), struct("other", bytes), ...
         struct("tree", {}), struct(), struct("tree", bytes, "x", 2), struct("x", 2, "tree", bytes)}
  calls = add (calls, fname, {s{1}}, 1, invalid, unassigned);
end
calls = add (calls, fname, {struct("tree", bytes)}, 1, "", "", built);
calls = add (calls, fname, {struct("tree", uint8 ([1 2; 3 4]))}, 1, "", "",
             "isequal (struct (out{1}).tree, uint8 ([1 2; 3 4]))");

% ---- the objects the queries are handed ----------------------------------------------------------
% Not an orthindex object at all, objects without a tree and objects whose bytes are no tree, made
% by name in the child (orthindex_sample).
no_tree = "The orthindex object holds no tree\n";
damaged = "The orthindex object holds a damaged tree\n";
objects = {};
for what = {"no tree", "empty object array", "empty uint8 tree", "empty double tree", "no field tree", "no fields"}
  objects(end + 1, :) = {bad_call_make(sprintf ("orthindex_sample ('%s')", what{1})), no_tree};
end
for what = {"double", "int8", "cell", "char", "one byte short", "one byte long", "header only, cut", ...
            "header 0 3", "header -30 3", "header 30 0", "header 3 30", "header 2147483647 2147483647", ...
            "header -1 -1", "chain of 150"}
  objects(end + 1, :) = {bad_call_make(sprintf ("orthindex_sample ('%s')", what{1})), damaged};
end
% The chain's damage is met only by a walk: without query points there is none.
walked = rows (objects);
not_object = [bad_call_variants(P), {struct(t), @sin, bad_call_make("containers.Map ()")}];
for k = 1:numel (not_object)
  objects(end + 1, :) = {not_object{k}, "First argument must be a orthindex class\n"};
end

% ---- orthindex_nearest --------------------------------------------------------------------------
fname = "orthindex_nearest";
Q = [0.5 0.5 0.5; 0 1 0; P(7, :); 2 -1 0.25];
answers = @(q) sprintf ("isequal (out{1}, %s)", literal (orthindex_nearest (t, q)));
two = [answers(Q) sprintf(" && isequal (out{2}, %s)", literal (double (single (P(orthindex_nearest (t, Q), :)))))];
need = "Must pass in a tree and a list of points\n";
calls = add (calls, fname, {}, 0, need, "");
calls = add (calls, fname, {}, 1, need, undefined);
calls = add (calls, fname, {t}, 1, need, undefined);
calls = add (calls, fname, {t, Q}, 0, "", "");
calls = add (calls, fname, {t, Q}, 2, "", "", two);
calls = add (calls, fname, {t, Q, 7, "x"}, 1, "", "", answers (Q));
calls = add (calls, fname, {t, Q}, 3, "", "element number 3 undefined in return list");

for k = 1:rows (objects)
  calls = add (calls, fname, {objects{k, 1}, Q}, 1, objects{k, 2}, undefined);
  % Without the points: the object is checked first.
  alone = objects{k, 2};
  if (k == walked)
    alone = need;
  end
  calls = add (calls, fname, {objects{k, 1}}, 1, alone, undefined);
end
% An object array: its first element is the tree; node records of zeros are a one-leaf tree.
calls = add (calls, fname, {[t orthindex()], Q}, 1, "", "", answers (Q));
calls = add (calls, fname, {bad_call_make("orthindex_sample ('all nodes zero')"), Q}, 1, "", "",
             "isequal (out{1}, ones (4, 1))");
% Node records of -1 (NaN splits, no child anywhere): the descent has nowhere to go.
calls = add (calls, fname, {bad_call_make("orthindex_sample ('all nodes -1')"), Q}, 1, damaged, undefined);

% The queries in every class: double and single are read (complex ones by their real part, sparse
% ones in full); the rest is refused.
points = "Input points must be either sinlgle or double\n";
variants = bad_call_variants (Q);
for k = 1:numel (variants)
  v = variants{k};
  if (isfloat (v))
    calls = add (calls, fname, {t, v}, 1, "", "", answers (real (full (v))));
  else
    calls = add (calls, fname, {t, v}, 1, points, undefined);
  end
end

% Empty arrays, NaN and Inf, shapes and absurd sizes.
wrong = "Points have wrong number of dimensions.\nTree dimension = 3\nInput array dimension = %s\n";
calls = add (calls, fname, {t, zeros(0, 3)}, 2, "", "",
             "isequal (size (out{1}), [0 1]) && isequal (size (out{2}), [0 3])");
for v = {{[], "0"}, {zeros(3, 0), "0"}, {rand(4, 2), "2"}, {Q', "4"}, {@sin, "1"}, {bad_call_make("containers.Map ()"), "1"}, ...
         {bad_call_make("zeros (2^31, 0)"), "0"}, {bad_call_make("zeros (0, 2^40)"), "1099511627776"}}
  calls = add (calls, fname, {t, v{1}{1}}, 1, sprintf (wrong, v{1}{2}), undefined);
end
for value = [NaN, Inf, -Inf]
  q = Q;
  q(2, :) = value;
  q(3, 2) = value;
  calls = add (calls, fname, {t, q}, 1, "", "", answers (q));
end
for v = {rand(2, 3, 2), zeros(0, 3, 2), bad_call_make("zeros (1, 3, 0, 2^40)")}
  calls = add (calls, fname, {t, v{1}}, 1, "Invalid point array passed in.\n", undefined);
end
rows31 = "Input array must have fewer than 2^31 rows.\n";
for v = {bad_call_make("sparse (3e9, 3)"), bad_call_make("sparse (2^40, 3)")}
  calls = add (calls, fname, {t, v{1}}, 1, rows31, undefined);
end
calls = add (calls, fname, {t, bad_call_make("sparse (2e8, 3)")}, 1, "", memory);

% ---- orthindex_range ----------------------------------------------------------------------------
fname = "orthindex_range";
B = [0.2 0.8; 0 0.7; 0.1 1];
R = cat (3, [0 0 0; 0.5 0.5 0.5], [0.5 0.5 0.5; 1 1 1]);
inside = @(r) sprintf ("isequal (out{1}, %s)", literal (orthindex_range (t, r)));
[b1, b2] = orthindex_range (t, B);
need = "Must pass in a tree and a list of ranges\n";
calls = add (calls, fname, {}, 0, need, "");
calls = add (calls, fname, {}, 1, need, undefined);
calls = add (calls, fname, {t}, 1, need, undefined);
calls = add (calls, fname, {t, B}, 0, "", "");
calls = add (calls, fname, {t, B}, 2, "", "",
             sprintf ("isequal (out{1}, %s) && isequal (out{2}, %s)", literal (b1), literal (b2)));
calls = add (calls, fname, {t, B, 7}, 1, "", "", inside (B));
calls = add (calls, fname, {t, B}, 3, "", "element number 3 undefined in return list");

for k = 1:rows (objects)
  calls = add (calls, fname, {objects{k, 1}, B}, 1, objects{k, 2}, undefined);
end
calls = add (calls, fname, {[t orthindex()], B}, 1, "", "", inside (B));
% Node records of -1: a NaN split searches neither side, and negative children end their branch.
calls = add (calls, fname, {bad_call_make("orthindex_sample ('all nodes -1')"), B}, 1, "", "",
             "isequal (out{1}, zeros (1, 0))");

% The bounds in every class, for one box and for two: with two boxes a class that cannot be read is
% found inside the loop over the boxes, when the cells of the results are already made.
ranges = "Input ranges must be single or double precision";
for r = {B, R}
  variants = bad_call_variants (r{1});
  for k = 1:numel (variants)
    v = variants{k};
    if (! isequal (size (v), size (r{1})))
      continue;  % a sparse array cannot hold the two boxes
    elseif (isfloat (v))
      calls = add (calls, fname, {t, v}, 1, "", "", inside (real (full (v))));
    elseif (ndims (v) == 2)
      calls = add (calls, fname, {t, v}, 1, ranges, undefined);
    else
      calls = add (calls, fname, {t, v}, 1, ranges, "", "isequal (out{1}, cell (2, 1))");
    end
  end
end
calls = add (calls, fname, {t, int32(R)}, 2, ranges, "",
             "isequal (out{1}, cell (2, 1)) && isequal (out{2}, cell (2, 1))");

% Empty arrays, NaN and Inf, shapes and absurd sizes.
one = "Range input must have size (ndim , 2)\n";
many = "Multple range input must have size (N,ndim,2)\n";
calls = add (calls, fname, {t, zeros(0, 3, 2)}, 2, "", "",
             "isequal (out{1}, cell (0, 1)) && isequal (out{2}, cell (0, 1))");
calls = add (calls, fname, {t, [1 0; 1 0; 1 0]}, 2, "", "",
             "isequal (out{1}, zeros (1, 0)) && isequal (out{2}, zeros (0, 3))");
for value = [NaN, Inf, -Inf]
  for at = [1, 4]
    b = B;
    b(:, 1 + (at > 1)) = value;
    calls = add (calls, fname, {t, b}, 1, "", "", inside (b));
  end
end
shapes = {
  [],                                       one
  zeros(3, 0),                              one
  [1 2 3; 4 5 6],                           one
  B',                                       one
  @sin,                                     one
  bad_call_make("zeros (2^40, 0)"),         one
  bad_call_make("sparse (2^40, 2)"),        one
  zeros(2, 2, 2),                           many
  zeros(4, 3, 3),                           many
  bad_call_make("zeros (0, 2^40, 2)"),      many
  bad_call_make("zeros (2^40, 3, 0)"),      many
  zeros(3, 2, 2, 2),                        "Invalid point array passed in.\n"
  bad_call_make("zeros (1, 3, 2, 0, 2^40)"), "Invalid point array passed in.\n"
};
for k = 1:rows (shapes)
  calls = add (calls, fname, {t, shapes{k, 1}}, 1, shapes{k, 2}, undefined);
end
calls = add (calls, fname, {t, reshape(B, 1, 3, 2)}, 1, "", "", inside (B));

bad_call_sweep (calls);
