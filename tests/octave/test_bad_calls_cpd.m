% Bad calls of the Coherent Point Drift functions, each made in a child Octave (bad_call_sweep): wrong
% argument counts, every argument in every class that is not a real double array, empty arrays, NaN
% and Inf, wrong shapes and absurd sizes. The posterior functions end every refused call in an error
% and print nothing; warp_points prints a line and returns without output. Degenerate numbers are
% not refused: the call returns outputs of the right size.
1;

% Rows of the table: these functions leave no files.
add = @(calls, fname, args, nout, printed, msg, varargin) ...
  bad_call_add (calls, fname, args, nout, printed, msg, {}, varargin{:});
with = @bad_call_with;

calls = cell (0, 7);
rand ("seed", 11);
X = rand (5, 3);
Y = rand (4, 3);

% ---- the posterior functions: mixture_estep, mixture_estep_cut, mixture_bestmatch ----------------
four = "at most four outputs: P1, Pt1, PX and L";
posterior = {
  "mixture_estep",     {X, Y, 0.5, 0.2},       4, "[P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)",     four
  "mixture_estep_cut", {X, Y, 0.5, 0.2, 1e-3}, 4, "[P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)", four
  "mixture_bestmatch", {X, Y, 0.5, 0.2},       1, "match = mixture_bestmatch(X, Y, sigma2, w)", "at most one output: match"
};
inputs = {"X", "Y", "sigma2", "w", "cutoff"};
for f = 1:rows (posterior)
  [fname, good, maxout, usage, outputs] = posterior{f, :};
  prefix = [fname ": "];
  usage = ["usage: " usage];
  M1 = "isequal (size (out{1}), [4 1]) && isa (out{1}, 'double')";

  % Argument and output counts.
  for k = 0:numel (good) - 1
    calls = add (calls, fname, good(1:k), 1, "", [prefix usage]);
  end
  calls = add (calls, fname, [good {1}], 1, "", [prefix usage]);
  calls = add (calls, fname, good, maxout + 1, "", [prefix outputs]);
  calls = add (calls, fname, good, 0, "", "");
  calls = add (calls, fname, good, maxout, "", "", M1);

  % Every argument in every class that is not a real double array.
  for i = 1:numel (good)
    for v = bad_call_variants (good{i})
      calls = add (calls, fname, with (good, i, v{1}), 1, "", [prefix inputs{i} " must be a real, full double array"]);
    end
  end

  % Empty arrays: no points is a result, no scalar is an error.
  calls = add (calls, fname, with (good, 1, zeros (0, 3)), 1, "", "", M1);
  calls = add (calls, fname, with (good, 2, zeros (0, 3)), 1, "", "", "isequal (size (out{1}), [0 1])");
  calls = add (calls, fname, with (with (good, 1, zeros (5, 0)), 2, zeros (4, 0)), 1, "", "", M1);
  calls = add (calls, fname, with (with (good, 1, []), 2, []), 1, "", "", "isequal (size (out{1}), [0 1])");
  for i = 3:numel (good)
    calls = add (calls, fname, with (good, i, []), 1, "", [prefix inputs{i} " must not be empty"]);
    calls = add (calls, fname, with (good, i, zeros (1, 0, 3)), 1, "", [prefix inputs{i} " must not be empty"]);
  end

  % NaN and Inf anywhere, and scalars outside their range: IEEE results of the right size.
  for i = 1:numel (good)
    for value = [NaN, Inf, -Inf]
      a = good{i};
      a(1) = value;
      calls = add (calls, fname, with (good, i, a), 1, "", "", M1);
    end
  end
  for i = 3:numel (good)
    for value = [0, -1, 1, 1e308]
      calls = add (calls, fname, with (good, i, value), 1, "", "", M1);
    end
  end

  % Wrong shapes: Y with another column count; scalars given as arrays (their first element counts);
  % arrays of more dimensions, seen as their two-dimensional form (rows by the other dimensions).
  calls = add (calls, fname, with (good, 2, Y(:, 1:2)), 1, "", [prefix "Y must have as many columns as X (3), not 2"]);
  calls = add (calls, fname, with (good, 2, Y'), 1, "", [prefix "Y must have as many columns as X (3), not 4"]);
  calls = add (calls, fname, with (good, 2, rand (4, 3, 2)), 1, "", [prefix "Y must have as many columns as X (3), not 6"]);
  calls = add (calls, fname, with (with (good, 1, rand (5, 3, 2)), 2, rand (4, 6)), 1, "", "", M1);
  calls = add (calls, fname, with (good, 1, X'), 1, "", [prefix "Y must have as many columns as X (5), not 3"]);
  for i = 3:numel (good)
    calls = add (calls, fname, with (good, i, [good{i} 7; 8 9]), 1, "", "", M1);
  end

  % Absurd sizes, made cheaply as empty arrays: X and Y, and the error. Sizes within the 32-bit counts
  % that need more memory than the child may have are refused by the host as it makes an output.
  large = "is too large: sizes must stay below 2^31";
  absurd = {
    "zeros (2^31, 0)", "zeros (4, 0)",        ["X " large]
    "zeros (0, 2^31)", "zeros (0, 2^31)",     ["X " large]
    "zeros (0, 2^40)", "zeros (0, 2^40)",     ["X " large]
    "zeros (0, 0)",    "zeros (2^31, 0)",     ["Y " large]
    "zeros (1, 0)",    "zeros (2^31 - 1, 0)", "failed to allocate 17179869176 bytes of memory"
  };
  for i = 1:rows (absurd)
    args = with (with (good, 1, bad_call_make(absurd{i, 1})), 2, bad_call_make(absurd{i, 2}));
    calls = add (calls, fname, args, 1, "", [prefix absurd{i, 3}]);
  end
end

% ---- warp_points --------------------------------------------------------------------------------
fname = "warp_points";
Z = [1 2; -3 4; 0.5 6];
rigid = struct ("method", "rigid", "s", 1, "R", eye (2), "t", [0; 0]);
normal = struct ("xd", [0 0], "yd", [0 0], "xscale", 1, "yscale", 1);
nonrigid = struct ("method", "nonrigid", "Y", zeros (3, 2), "beta", 1, "W", zeros (3, 2), "Yorig", zeros (3, 2),
                   "s", 1, "t", [0; 0], "normal", normal);
Z32 = "isequal (size (out{1}), [3 2]) && isa (out{1}, 'double')";

% Argument and output counts: extra inputs are ignored; the one output is assigned in the first slot.
need = "Need to provide points and a transformation\n";
calls = add (calls, fname, {}, 0, need, "");
calls = add (calls, fname, {Z}, 0, need, "");
calls = add (calls, fname, {}, 1, need, "element number 1 undefined in return list");
calls = add (calls, fname, {Z, rigid}, 0, "", "");
calls = add (calls, fname, {Z, rigid, 5, "x"}, 1, "", "", Z32);
calls = add (calls, fname, {Z, rigid}, 2, "", "element number 2 undefined in return list");

% The points in every class that is not a real double array, and absurd sizes; of more dimensions
% they are M rows of D = the product of the other extents.
for v = [bad_call_variants(Z), {bad_call_make("zeros(2^32, 0)"), bad_call_make("zeros(0, 2^32)"), ...
                                bad_call_make("zeros(0, 2^16, 2^16)")}]
  calls = add (calls, fname, {v{1}, rigid}, 0, "Invalid points\n", "");
end
calls = add (calls, fname, {reshape(Z, 3, 1, 2), rigid}, 1, "", "", sprintf ("isequal (out{1}, %s)", mat2str (Z)));
calls = add (calls, fname, {rand(3, 2, 2), rigid}, 0, "R wrong dimension\n", "");
calls = add (calls, fname, {zeros(0, 2), rigid}, 1, "", "", "isequal (size (out{1}), [0 2])");
no_coordinates = struct ("method", "rigid", "s", 1, "R", [], "t", zeros (0, 1));
calls = add (calls, fname, {bad_call_make("zeros (2^31, 0)"), no_coordinates}, 1, "", "",
             "isequal (size (out{1}), [2^31 0])");

% The transformation: not a structure, an empty structure array, and every class of method (the char
% and struct forms of the variants are left out where they are what the argument must be).
variants = bad_call_variants ([1 2]);
for v = [variants([1:2 4:end]), {struct([]), struct("method", {})}]
  calls = add (calls, fname, {Z, v{1}}, 0, "Invalid transformation\n", "");
end
calls = add (calls, fname, {Z, struct("s", 1)}, 0, "No method\n", "");
for v = [variants(2:end), {["rigid"; "rigid"], "rigid"'}]
  calls = add (calls, fname, {Z, setfield(rigid, "method", v{1})}, 0, "Invalid transformation\n", "");
end
unsupported = "CPD: This transformation is not supported.";
for v = {"", bad_call_make("char(zeros(0, 2^40))"), "Rigid", "rig", ["rig" char(0) "id"], repmat("x", 1, 10000)}
  calls = add (calls, fname, {Z, setfield(rigid, "method", v{1})}, 0, unsupported, "");
end

% Every field of both kinds in every class that is not a real double array. Y may be any numeric
% array (only its row count is read).
fields = {
  rigid,    "s",            "Invalid s\n"
  rigid,    "R",            "Invalid R\n"
  rigid,    "t",            "Invalid t\n"
  nonrigid, "Y",            "Invalid Y\n"
  nonrigid, "beta",         "Invalid beta\n"
  nonrigid, "W",            "Invalid W\n"
  nonrigid, "Yorig",        "Invalid Yorig\n"
  nonrigid, "s",            "Invalid s\n"
  nonrigid, "t",            "Invalid t\n"
  nonrigid, "normal.xd",    "Invalid xd\n"
  nonrigid, "normal.yd",    "Invalid yd\n"
  nonrigid, "normal.xscale", "Invalid xscale\n"
  nonrigid, "normal.yscale", "Invalid yscale\n"
};
for i = 1:rows (fields)
  [T, field, line] = fields{i, :};
  path = strsplit (field, ".");
  good = getfield (T, path{:});
  variants = bad_call_variants (good);
  for k = 1:numel (variants)
    v = variants{k};
    expected = line;
    if (strcmp (field, "Y") && isnumeric (v))
      expected = "";
    end
    calls = add (calls, fname, {Z, setfield(T, path{:}, v)}, 0, expected, "");
  end
end
for v = {5, "normal", {normal}, struct([]), normal([])}
  calls = add (calls, fname, {Z, setfield(nonrigid, "normal", v{1})}, 0, "Invalid normal\n", "");
end

% Wrong shapes of the fields, among them empty and absurdly large ones.
shapes = {
  rigid,    "s",            [],              "Invalid s\n"
  rigid,    "s",            [1 2],           "Invalid s\n"
  rigid,    "R",            eye(3),          "R wrong dimension\n"
  rigid,    "R",            zeros(2, 1, 2),  ""
  rigid,    "R",            [],              "R wrong dimension\n"
  rigid,    "t",            [0 0],           "t wrong dimension\n"
  rigid,    "t",            zeros(2, 1, 0),  "t wrong dimension\n"
  nonrigid, "Y",            zeros(3, 3),     "Y wrong dimension\n"
  nonrigid, "W",            zeros(4, 2),     "W wrong dimension\n"
  nonrigid, "W",            bad_call_make("zeros(0, 2^32)"),  "W wrong dimension\n"
  nonrigid, "Yorig",        zeros(3, 2, 2),  "Yorig wrong dimension\n"
  nonrigid, "normal.xd",    [0; 0],          "Invalid xd\n"
  nonrigid, "normal.xd",    bad_call_make("zeros(0, 2^32)"),  "Invalid xd\n"
  nonrigid, "normal.xd",    zeros(1, 0),     "xd wrong dimension\n"
  nonrigid, "normal.yd",    [0 0 0],         "yd wrong dimension\n"
  nonrigid, "normal.xscale", zeros(1, 0),    "Invalid xscale\n"
};
for i = 1:rows (shapes)
  [T, field, v, line] = shapes{i, :};
  path = strsplit (field, ".");
  calls = add (calls, fname, {Z, setfield(T, path{:}, v)}, 0, line, "");
end
% A centre count beyond 32 bits is refused; one within them that no memory can hold is an allocation
% failure.
calls = add (calls, fname, {zeros(1, 0), setfield(nonrigid, "Y", bad_call_make("zeros(2^32, 0)"))}, 0, "Invalid Y\n", "");
big = nonrigid;
[big.Y, big.W, big.Yorig] = deal (bad_call_make("zeros (2^31, 0)"));
big.t = zeros (0, 1);
big.normal.xd = zeros (1, 0); big.normal.yd = zeros (1, 0);
calls = add (calls, fname, {zeros(1, 0), big}, 1, "", "warp_points: Unknown Error");

% NaN and Inf in the points and the parameters: IEEE results of the right size.
for T = {rigid, nonrigid}
  calls = add (calls, fname, {[NaN Inf; -Inf 0; 1 2], T{1}}, 1, "", "", Z32);
end
degenerate = {
  rigid,    "s",             NaN
  rigid,    "R",             [Inf 0; 0 NaN]
  rigid,    "t",             [NaN; -Inf]
  nonrigid, "beta",          0
  nonrigid, "beta",          NaN
  nonrigid, "W",             Inf(3, 2)
  nonrigid, "Yorig",         NaN(3, 2)
  nonrigid, "normal.xscale", Inf
  nonrigid, "normal.yscale", 0
  nonrigid, "normal.yd",     [NaN 0]
};
for i = 1:rows (degenerate)
  [T, field, v] = degenerate{i, :};
  path = strsplit (field, ".");
  calls = add (calls, fname, {Z, setfield(T, path{:}, v)}, 1, "", "", Z32);
end

bad_call_sweep (calls);
