% Bad calls of the fast Gauss transform, each made in a child Octave (bad_call_sweep): wrong argument
% counts, every argument in every class that is not a real double array, empty arrays, NaN and Inf,
% wrong shapes and absurd sizes. Both functions end every refused call in an error and print nothing;
% degenerate numbers are not refused and give outputs of the right size.
1;

% Rows of the table: these functions print nothing and leave no files.
add = @(calls, fname, args, nout, msg, varargin) ...
  bad_call_add (calls, fname, args, nout, "", msg, {}, varargin{:});
with = @bad_call_with;

calls = cell (0, 7);
rand ("seed", 12);
x = rand (2, 20);
[xc, A_k] = gauss_expand (x, [], 1, 0, 4, 3);  % 2-by-4 centres, 6-by-4 coefficients

% ---- gauss_expand -------------------------------------------------------------------------------
fname = "gauss_expand";
p = "gauss_expand: ";
usage = [p "Usage : v = gauss_expand(x  , [w] , [sigma] , [p] , [K] , [e] );"];
names = {"x", "w", "sigma", "p", "K", "e"};
good = {x, ones(1, 20), 0.5, 0, 4, 3};
model = "isequal (size (out{1}), [2 4]) && isequal (size (out{2}), [6 4])";

calls = add (calls, fname, {}, 1, usage);
calls = add (calls, fname, [good {1}], 1, usage);
calls = add (calls, fname, good, 3, [p "at most two outputs: xc and A_k"]);
for k = 1:numel (good)
  calls = add (calls, fname, good(1:k), 1, "");
end
calls = add (calls, fname, good, 2, "", model);

% x and w are read as doubles; the scalars by their value, of every real numeric class.
for i = 1:numel (good)
  for v = bad_call_variants (good{i})
    if (i > 2 && isnumeric (v{1}) && isreal (v{1}) && ! issparse (v{1}))
      calls = add (calls, fname, with (good, i, v{1}), 2, "", model);
    elseif (i > 2)
      calls = add (calls, fname, with (good, i, v{1}), 2, [p names{i} " must be a real, full numeric array"]);
    else
      calls = add (calls, fname, with (good, i, v{1}), 2, [p names{i} " must be a real, full double array"]);
    end
  end
end

% Empty arrays: no points is refused, points without coordinates are a model, an empty optional
% argument stands for its default.
calls = add (calls, fname, with (good, 1, zeros (2, 0)), 2, [p "x must hold at least one point (Nx = 0)"]);
calls = add (calls, fname, {zeros(0, 5)}, 2, "", "isequal (size (out{1}), [0 2])");
for i = 2:numel (good)
  calls = add (calls, fname, with (good, i, []), 2, "", "isequal (size (out{1}, 1), 2)");
end
calls = add (calls, fname, with (good, 2, ones (1, 19)), 2, [p "w has 19 elements, fewer than the 20 points of x"]);

% NaN and Inf: in the points, weights and scale they give IEEE results; counts cannot be NaN.
for value = [NaN, Inf, -Inf]
  a = x;
  a(1) = value;
  calls = add (calls, fname, with (good, 1, a), 2, "", model);
  calls = add (calls, fname, with (good, 2, [value ones(1, 19)]), 2, "", model);
  calls = add (calls, fname, with (good, 3, value), 2, "", model);
  calls = add (calls, fname, with (good, 4, value), 2, "", model);
end
calls = add (calls, fname, with (good, 3, 0), 2, "", model);
calls = add (calls, fname, with (good, 3, -1), 2, "", model);
calls = add (calls, fname, with (good, 5, NaN), 2, [p "K must be >= 1"]);
calls = add (calls, fname, with (good, 5, -Inf), 2, [p "K must be >= 1"]);
calls = add (calls, fname, with (good, 5, Inf), 2, [p "K must be <= Nx"]);
calls = add (calls, fname, with (good, 5, 2^31), 2, [p "K must be <= Nx"]);
calls = add (calls, fname, with (good, 6, NaN), 2, [p "order e must not be NaN"]);
calls = add (calls, fname, with (good, 6, Inf), 2,
             [p "order e = inf in d = 2 dimensions needs too many terms: nchoosek(e + d - 1 , d) must stay below 2^31"]);
calls = add (calls, fname, with (good, 6, -Inf), 2, "", "isequal (size (out{2}), [1 4])");

% Wrong shapes: the points must be a matrix (d x Nx), of two dimensions; scalars given as arrays
% count with their first element.
for v = {rand(2, 20, 2), zeros(2, 20, 0)}
  calls = add (calls, fname, with (good, 1, v{1}), 2, [p "x must be (d x Nx)"]);
end
calls = add (calls, fname, with (good, 2, ones (20, 1)), 2, "", model);
calls = add (calls, fname, with (good, 2, ones (2, 10, 2)), 2, "", model);
calls = add (calls, fname, with (good, 3, [0.5 2; 3 4]), 2, "", model);
calls = add (calls, fname, with (good, 5, [4 9]), 2, "", model);

% Absurd sizes, made cheaply as empty arrays.
for code = {"zeros (2^31, 0)", "zeros (0, 2^31)", "zeros (0, 2^40)"}
  calls = add (calls, fname, with (good, 1, bad_call_make(code{1})), 2, [p "x is too large: sizes must stay below 2^31"]);
end
calls = add (calls, fname, {rand(2^16, 1)}, 2, [p "order e = 8 in d = 65536 dimensions needs too many terms: " ...
                                                "nchoosek(e + d - 1 , d) must stay below 2^31"]);
% Within the counts, but more memory than the child may have: the host refuses it.
calls = add (calls, fname, {bad_call_make("zeros (0, 2^31 - 1)")}, 2,
             [p "failed to allocate 17179869176 bytes of memory"]);

% ---- gauss_evaluate -----------------------------------------------------------------------------
fname = "gauss_evaluate";
p = "gauss_evaluate: ";
usage = [p "Usage : v = gauss_evaluate(y , xc , A_k, [sigma] , [e] );"];
shape = [p "A_k must be (pd , K) where pd = nchoosek(p + d - 1 , d)"];
names = {"y", "xc", "A_k", "sigma", "e"};
y = rand (2, 7);
good = {y, xc, A_k, 1, 10};
row = "isequal (size (out{1}), [1 7]) && isa (out{1}, 'double')";

for k = 0:2
  calls = add (calls, fname, good(1:k), 1, usage);
end
calls = add (calls, fname, [good {1}], 1, usage);
calls = add (calls, fname, good, 2, [p "one output only: v"]);
for k = 3:numel (good)
  calls = add (calls, fname, good(1:k), 1, "", row);
end

% The arrays are read as doubles; sigma and e by their value, of every real numeric class.
for i = 1:numel (good)
  for v = bad_call_variants (good{i})
    if (i > 3 && isnumeric (v{1}) && isreal (v{1}) && ! issparse (v{1}))
      calls = add (calls, fname, with (good, i, v{1}), 1, "", row);
    elseif (i > 3)
      calls = add (calls, fname, with (good, i, v{1}), 1, [p names{i} " must be a real, full numeric array"]);
    else
      calls = add (calls, fname, with (good, i, v{1}), 1, [p names{i} " must be a real, full double array"]);
    end
  end
end

% Empty arrays: no targets and no clusters are results; an empty optional argument is its default.
calls = add (calls, fname, with (good, 1, zeros (2, 0)), 1, "", "isequal (size (out{1}), [1 0])");
calls = add (calls, fname, with (with (good, 2, zeros (2, 0)), 3, zeros (6, 0)), 1, "", [row " && all (out{1} == 0)"]);
calls = add (calls, fname, with (good, 3, zeros (0, 4)), 1, [shape " for an order p >= 2; no order gives pd = 0 for d = 2"]);
calls = add (calls, fname, with (good, 4, []), 1, "", row);
calls = add (calls, fname, with (good, 5, []), 1, "", row);

% NaN and Inf anywhere: IEEE results of the right size.
for i = 1:numel (good)
  for value = [NaN, Inf, -Inf]
    a = good{i};
    a(1) = value;
    calls = add (calls, fname, with (good, i, a), 1, "", row);
  end
end
calls = add (calls, fname, with (good, 4, 0), 1, "", row);
calls = add (calls, fname, with (good, 4, -1), 1, "", row);

% Wrong shapes: centres of another dimension, coefficients for another cluster count or for no order,
% arrays of more than two dimensions.
calls = add (calls, fname, with (good, 2, [xc; xc]), 1, [p "xc must be (d x K)"]);
calls = add (calls, fname, with (good, 2, xc'), 1, [p "xc must be (d x K)"]);
calls = add (calls, fname, with (good, 3, A_k(:, 1:3)), 1, shape);
calls = add (calls, fname, with (good, 3, A_k'), 1, shape);
calls = add (calls, fname, with (good, 3, [A_k; A_k]), 1, [shape " for an order p >= 2; no order gives pd = 12 for d = 2"]);
calls = add (calls, fname, with (good, 3, A_k(1, :)), 1, [shape " for an order p >= 2; no order gives pd = 1 for d = 2"]);
for v = {rand(2, 7, 2), zeros(2, 7, 0)}
  calls = add (calls, fname, with (good, 1, v{1}), 1, [p "y must be (d x Ny)"]);
end
for v = {cat(3, xc, xc), zeros(2, 4, 0)}
  calls = add (calls, fname, with (good, 2, v{1}), 1, [p "xc must be (d x K)"]);
end
for v = {cat(3, A_k, A_k), zeros(6, 4, 0)}
  calls = add (calls, fname, with (good, 3, v{1}), 1, shape);
end
calls = add (calls, fname, with (good, 4, [1 2]), 1, "", row);

% Absurd sizes, made cheaply as empty arrays.
big = "is too large: sizes must stay below 2^31";
calls = add (calls, fname, with (good, 1, bad_call_make("zeros (2^31, 0)")), 1, [p "y " big]);
calls = add (calls, fname, {bad_call_make("zeros (0, 2^31)"), zeros(0, 1), 1}, 1, [p "y " big]);
calls = add (calls, fname, {zeros(0, 1), bad_call_make("zeros (0, 2^31)"), zeros(1, 0)}, 1, [p "xc " big]);
calls = add (calls, fname, {zeros(2, 0), zeros(2, 0), bad_call_make("zeros (2^31, 0)")}, 1, [p "A_k " big]);
calls = add (calls, fname, {zeros(2, 0), zeros(2, 0), bad_call_make("zeros (2^31 - 1, 0)")}, 1,
             [shape " for an order p >= 2; no order gives pd = 2147483647 for d = 2"]);
calls = add (calls, fname, {bad_call_make("zeros (2^31 - 1, 0)"), bad_call_make("zeros (2^31 - 1, 0)"), ...
                            zeros(1, 0)}, 1, [shape " for an order p >= 2; no order gives pd = 1 for d = 2147483647"]);
% Within the counts, but more memory than the child may have: the host refuses it.
calls = add (calls, fname, {zeros(1, 0), zeros(1, 0), bad_call_make("zeros (2^31 - 1, 0)")}, 1,
             [p "failed to allocate 17179869176 bytes of memory"]);

bad_call_sweep (calls);
