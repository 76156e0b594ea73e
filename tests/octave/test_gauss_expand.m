% gauss_expand from the host: defaults, the optional arguments, values and every rejected call.

rand ("seed", 6);
x = rand (2, 100);

% Defaults: K = trunc(sqrt(Nx)) = 10, order 8 (nchoosek(9, 2) = 36 terms), sigma 1, unit weights.
[xc, A_k] = gauss_expand (x);
expect_equal ({size(xc), size(A_k)}, {[2 10], [36 10]}, "default shapes");
[xc1, A1] = gauss_expand (x, ones (1, 100), 1, 0, 10, 8);
expect_equal ({xc1, A1}, {xc, A_k}, "the defaults spelled out");
[xc1, A1] = gauss_expand (x, [], [], [], [], []);
expect_equal ({xc1, A1}, {xc, A_k}, "empty arguments count as absent");
gauss_expand (x);
expect_equal (ans, xc, "one output: the centres");

% The fourth argument has no effect; the sixth is the order; both counts are truncated.
[xa, Aa] = gauss_expand (x, [], 1, 3);
[xb, Ab] = gauss_expand (x, [], 1);
expect_equal ({xa, Aa}, {xb, Ab}, "fourth argument ignored");
[xc3, A3] = gauss_expand (x, [], 1, 0, 4, 3);
expect_equal ({size(xc3), size(A3)}, {[2 4], [6 4]}, "K = 4, order 3");
[xt, At] = gauss_expand (x, [], 1, 0, 4.9, 3.7);
expect_equal ({xt, At}, {xc3, A3}, "K and the order truncated toward zero");

% The scalars are read by their value, in every real numeric class: the same model as from doubles.
[xd, Ad] = gauss_expand (x, [], 0.5, 0, 4, 3);
scalars = {
  {single(0.5), 0, 4, 3}
  {0.5, int8(0), int32(4), uint16(3)}
  {single(0.5), uint64(7), int64(4), single(3.7)}
};
for i = 1:rows (scalars)
  [xs, As] = gauss_expand (x, [], scalars{i}{:});
  expect_equal ({xs, As}, {xd, Ad}, sprintf ("scalars of other classes %d", i));
end

% Values with one cluster and order 3 (terms 1, u0, u1, u0^2, u0 u1, u1^2), from the definition.
w = rand (1, 100) + 0.5;
sigma = 0.6;
[xc, A_k] = gauss_expand (x, w, sigma, 0, 1, 3);
expect_near (xc, mean (x, 2), 1e-15, "one cluster: the plain mean of the points");
u = (x - xc) / sigma;
g = w .* exp (-sum (u .^ 2, 1));
expected = [sum(g); 2 * sum(g .* u(1, :)); 2 * sum(g .* u(2, :)); 2 * sum(g .* u(1, :) .^ 2);
            4 * sum(g .* u(1, :) .* u(2, :)); 2 * sum(g .* u(2, :) .^ 2)];
expect_near (A_k, expected, 1e-13 * max (abs (expected)), "coefficients of order 3");
expect_equal (gauss_expand (x, 7 * w, sigma, 0, 1, 3), xc, "weights never enter the centres");
[~, A_1] = gauss_expand (x, w, sigma, 0, 1, 1);
expect_near (A_1, sum (g), 1e-12, "order 1: the weighted Gauss sum alone");
[~, A_0] = gauss_expand (x, w, sigma, 0, 1, -5);
expect_equal (A_0, A_1, "orders below 1 build the same single term");
[~, A_w] = gauss_expand (x, [w 9 9], sigma, 0, 1, 3);
expect_equal (A_w, A_k, "weights past Nx are not read");

% Clustering.
expect_equal (gauss_expand ([0 1 10], [], 1, 0, 2), [0.5 10], "points 0, 1 and 10 in two clusters");
[xc, A_k] = gauss_expand ([0 0 1], [], 1, 0, 3, 3);
expect_equal ({isnan(xc), A_k(:, 3)}, {[false false true], zeros(3, 1)},
              "a seed without points: NaN centre, zero coefficients");
[xc, A_k] = gauss_expand ([3; -2], 2);
expect_equal ({xc, A_k}, {[3; -2], [2; zeros(35, 1)]}, "a single source point");
[xc, A_k] = gauss_expand (x(:, 1:5), [], 1, 0, 5);
expect_equal ({sortrows(xc'), size(A_k)}, {sortrows(x(:, 1:5)'), [36 5]},
              "K = Nx: every point its own cluster");
[xc, A_k] = gauss_expand (zeros (0, 5));
expect_equal ({size(xc), A_k}, {[0 2], [5 0]}, "points without coordinates");

% Rejected calls.
usage = "gauss_expand: Usage : v = gauss_expand(x  , [w] , [sigma] , [p] , [K] , [e] );";
terms = "terms: nchoosek(e + d - 1 , d) must stay below 2^31";
cases = {
  @() gauss_expand (),                        usage
  @() gauss_expand (x, [], 1, 0, 4, 3, 1),    usage
  @() gauss_expand (x, [], 1, 0, 101),        "gauss_expand: K must be <= Nx"
  @() gauss_expand (x, [], 1, 0, Inf),        "gauss_expand: K must be <= Nx"
  @() gauss_expand (x, [], 1, 0, 0),          "gauss_expand: K must be >= 1"
  @() gauss_expand (x, [], 1, 0, 0.9),        "gauss_expand: K must be >= 1"
  @() gauss_expand (x, [], 1, 0, -3),         "gauss_expand: K must be >= 1"
  @() gauss_expand (x, [], 1, 0, NaN),        "gauss_expand: K must be >= 1"
  @() gauss_expand (zeros (2, 0)),            "gauss_expand: x must hold at least one point (Nx = 0)"
  @() gauss_expand (x, ones (1, 99)),         "gauss_expand: w has 99 elements, fewer than the 100 points of x"
  @() gauss_expand (single (x)),              "gauss_expand: x must be a real, full double array"
  @() gauss_expand (x + 1i),                  "gauss_expand: x must be a real, full double array"
  @() gauss_expand (sparse (x)),              "gauss_expand: x must be a real, full double array"
  @() gauss_expand ({x}),                     "gauss_expand: x must be a real, full double array"
  @() gauss_expand (x, int8 (w)),             "gauss_expand: w must be a real, full double array"
  @() gauss_expand (x, [], "a"),              "gauss_expand: sigma must be a real, full numeric array"
  @() gauss_expand (x, [], 1, true),          "gauss_expand: p must be a real, full numeric array"
  @() gauss_expand (x, [], 1, 0, {4}),        "gauss_expand: K must be a real, full numeric array"
  @() gauss_expand (x, [], 1, 0, 4, 3 + 1i),  "gauss_expand: e must be a real, full numeric array"
  @() gauss_expand (x, [], 1, 0, sparse (4)), "gauss_expand: K must be a real, full numeric array"
  @() gauss_expand (x, [], 1, 0, int32 (101)), "gauss_expand: K must be <= Nx"
  @() gauss_expand (x, [], 1, 0, uint8 (0)),  "gauss_expand: K must be >= 1"
  @() gauss_expand (x, [], 1, 0, 4, single (NaN)), "gauss_expand: order e must not be NaN"
  @() gauss_expand (x, [], 1, 0, 4, NaN),     "gauss_expand: order e must not be NaN"
  @() gauss_expand (x, [], 1, 0, 4, 70000),   ["gauss_expand: order e = 70000 in d = 2 dimensions needs too many " terms]
  @() gauss_expand (x, [], 1, 0, 4, Inf),     ["gauss_expand: order e = inf in d = 2 dimensions needs too many " terms]
  @() gauss_expand (rand (100, 3), [], 1, 0, 1), ["gauss_expand: order e = 8 in d = 100 dimensions needs too many " terms]
  @() gauss_expand (x, [], 1, 0, 10, 65535),  "gauss_expand: A_k is too large: element counts must stay below 2^31"
};
for i = 1:rows (cases)
  expect_error (cases{i, 1}, cases{i, 2}, sprintf ("rejected call %d", i));
end
expect_error (@() gauss_expand (x), "gauss_expand: at most two outputs: xc and A_k", "three outputs", 3);
