% gauss_evaluate from the host: values against the direct sum, defaults, the cut-off and every
% rejected call.

rand ("seed", 7);
x = rand (2, 400);
w = rand (1, 400) + 0.5;
y = rand (2, 50);

% Against the direct sum, one exp per source-target pair.
function v = direct (x, w, y, sigma)
  d2 = zeros (columns (y), columns (x));
  for i = 1:rows (x)
    d2 += (y(i, :)' - x(i, :)) .^ 2;
  end
  v = (exp (-d2 / sigma ^ 2) * w')';
end
sigma = 0.5;
[xc, A_k] = gauss_expand (x, w, sigma, 0, 20, 10);
v = gauss_evaluate (y, xc, A_k, sigma);
exact = direct (x, w, y, sigma);
expect_equal (size (v), [1 50], "one value per target");
expect_near (v, exact, 1e-6 * max (exact), "order 10 close to the direct sum");
x1 = rand (1, 300);
[xc1, A1] = gauss_expand (x1, [], 0.3, 0, 17, 5);
expect_near (gauss_evaluate (y(1, :), xc1, A1, 0.3), direct (x1, ones (1, 300), y(1, :), 0.3),
             2e-3 * max (direct (x1, ones (1, 300), y(1, :), 0.3)), "one dimension, order 5");

% Defaults: sigma 1 and e 10.
[xc, A_k] = gauss_expand (x, w);
v = gauss_evaluate (y, xc, A_k);
expect_equal (v, gauss_evaluate (y, xc, A_k, 1, 10), "defaults sigma 1 and e 10");
expect_equal (v, gauss_evaluate (y, xc, A_k, [], []), "empty arguments count as absent");
% sigma and e by their value, in every real numeric class.
expect_equal (gauss_evaluate (y, xc, A_k, single (1), int32 (10)), v, "sigma and e of other classes");
expect_equal (gauss_evaluate (y, xc, A_k, uint8 (1), single (10)), v, "sigma and e of other classes");
expect_near (v, direct (x, w, y, 1), 1e-5 * max (v), "default model close to the direct sum");
expect_equal (size (gauss_evaluate (zeros (2, 0), xc, A_k)), [1 0], "no targets");
[xc0, A0] = gauss_expand (zeros (0, 5));
expect_equal (gauss_evaluate (zeros (0, 3), xc0, A0), [5 5 5], "points without coordinates");

% The cut-off.
expect_equal (gauss_evaluate ([10 -5; 10 0.5], xc, A_k), [0 0], "far from every centre: exactly 0");
expect_equal (gauss_evaluate (xc(:, 3), xc, A_k, 1, 0), A_k(1, 3),
              "e = 0: only the coinciding centre, its constant term");
expect_equal (gauss_evaluate (xc(:, 3) + [1e-9; 0], xc, A_k, 1, 0), 0, "e = 0 and no centre hit");
[xc0, A0] = gauss_expand ([0 0 1], [], 1, 0, 3, 3);
expect_true (all (isnan (gauss_evaluate ([0 0.5 7], xc0, A0))), "a NaN centre is never cut off");

% Rejected calls.
usage = "gauss_evaluate: Usage : v = gauss_evaluate(y , xc , A_k, [sigma] , [e] );";
shape = "gauss_evaluate: A_k must be (pd , K) where pd = nchoosek(p + d - 1 , d)";
[~, A_order1] = gauss_expand (x, w, 1, 0, 20, 1);
cases = {
  @() gauss_evaluate (),                          usage
  @() gauss_evaluate (y, xc),                     usage
  @() gauss_evaluate (y, xc, A_k, 1, 10, 0),      usage
  @() gauss_evaluate (y, [xc; xc(1, :)], A_k),    "gauss_evaluate: xc must be (d x K)"
  @() gauss_evaluate (y, xc(1, :), A_k),          "gauss_evaluate: xc must be (d x K)"
  @() gauss_evaluate (y, xc, [A_k A_k(:, 1)]),    shape
  @() gauss_evaluate (y, xc, A_order1),           [shape " for an order p >= 2; no order gives pd = 1 for d = 2"]
  @() gauss_evaluate (y, xc, [A_k; A_k(1, :)]),   [shape " for an order p >= 2; no order gives pd = 37 for d = 2"]
  @() gauss_evaluate (y, xc, zeros (0, 20)),      [shape " for an order p >= 2; no order gives pd = 0 for d = 2"]
  @() gauss_evaluate (single (y), xc, A_k),       "gauss_evaluate: y must be a real, full double array"
  @() gauss_evaluate (y, int32 (xc), A_k),        "gauss_evaluate: xc must be a real, full double array"
  @() gauss_evaluate (y, xc, A_k + 1i),           "gauss_evaluate: A_k must be a real, full double array"
  @() gauss_evaluate (y, xc, sparse (A_k)),       "gauss_evaluate: A_k must be a real, full double array"
  @() gauss_evaluate (y, xc, A_k, "s"),           "gauss_evaluate: sigma must be a real, full numeric array"
  @() gauss_evaluate (y, xc, A_k, 1, true),       "gauss_evaluate: e must be a real, full numeric array"
  @() gauss_evaluate (y, xc, A_k, single (1i)),   "gauss_evaluate: sigma must be a real, full numeric array"
  @() gauss_evaluate (y, xc, A_k, 1, sparse (10)), "gauss_evaluate: e must be a real, full numeric array"
};
for i = 1:rows (cases)
  expect_error (cases{i, 1}, cases{i, 2}, sprintf ("rejected call %d", i));
end
expect_error (@() gauss_evaluate (y, xc, A_k), "gauss_evaluate: one output only: v", "two outputs", 2);
