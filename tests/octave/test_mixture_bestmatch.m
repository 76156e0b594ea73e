% mixture_bestmatch from the host: values, ties, NaN, output shape and the rejected calls.

% The worked examples, as one table: X, Y, sigma2, w, expected match.
cases = {
  [-1; 1],        0,        0.7, 0.1, 1,      "a tie: the first point wins"
  [0; 1],         [0; 1],   0.5, 0,   [1; 2], "each centroid on its point"
  [0; 1; 2],      0.9,      0.5, 0.2, 2,      "the nearest of three"
  [0.05; -0.5],   [0; 0.1], 0.5, 0,   [2; 1], "the posterior is normalised per point of X"
  [1e3; 0],       0,        0.5, 0,   2,      "an underflowing first point: u = 1e-10, not 0/0"
  [0; 1],         0.95,     0,   0,   2,      "sigma2 = 0: the width of variance 0.001"
  [0; NaN; 0.5],  0.4,      0.5, 0.1, 3,      "a NaN posterior never replaces"
  [NaN; 0; 0.5],  0.4,      0.5, 0.1, 1,      "a NaN posterior at the first point stays"
};
for i = 1:rows (cases)
  expect_equal (mixture_bestmatch (cases{i, 1:4}), cases{i, 5}, cases{i, 6});
end

% Random data against the posterior matrix formed in M-code: the first row of the largest posterior.
rand ("seed", 8);
X = rand (50, 3); Y = rand (20, 3); sigma2 = 0.01; w = 0.3;
[N, D] = size (X); M = rows (Y);
d2 = zeros (M, N);
for d = 1:D
  d2 += (Y(:, d) - X(:, d)') .^ 2;
end
G = exp (-d2 / (2 * (sigma2 + 0.001)));
P = G ./ (sum (G, 1) + (2 * pi * (sigma2 + 0.001)) ^ (D / 2) * w / (1 - w) * M / N);
[~, want] = max (P, [], 2);
match = mixture_bestmatch (X, Y, sigma2, w);
expect_equal (match, want, "random: the row of the largest posterior");
expect_equal (mixture_bestmatch (X, Y, [sigma2 9], [w 0.9]), match, "first element of sigma2 and w");
mixture_bestmatch (X, Y, sigma2, w);
expect_equal (ans, want, "no output requested fills ans");

% Degenerate sizes.
expect_equal (mixture_bestmatch (zeros (0, 3), Y, sigma2, w), zeros (20, 1), "N = 0: zeros");
expect_equal (mixture_bestmatch (X, zeros (0, 3), sigma2, w), zeros (0, 1), "M = 0: empty");
expect_equal (mixture_bestmatch (zeros (4, 0), zeros (3, 0), sigma2, w), ones (3, 1), "D = 0: all ones");

% Rejected calls: every one is a clear error.
usage = "mixture_bestmatch: usage: match = mixture_bestmatch(X, Y, sigma2, w)";
cases = {
  @() mixture_bestmatch (),                          usage
  @() mixture_bestmatch (X, Y, sigma2),              usage
  @() mixture_bestmatch (single (X), Y, sigma2, w),  "mixture_bestmatch: X must be a real, full double array"
  @() mixture_bestmatch (X, int8 (Y), sigma2, w),    "mixture_bestmatch: Y must be a real, full double array"
  @() mixture_bestmatch (X, Y, "a", w),              "mixture_bestmatch: sigma2 must be a real, full double array"
  @() mixture_bestmatch (X, Y, sigma2, true),        "mixture_bestmatch: w must be a real, full double array"
  @() mixture_bestmatch (X, sparse (Y), sigma2, w),  "mixture_bestmatch: Y must be a real, full double array"
  @() mixture_bestmatch (X, Y, complex (sigma2, 0), w), "mixture_bestmatch: sigma2 must be a real, full double array"
  @() mixture_bestmatch (X, Y, sigma2, {w}),         "mixture_bestmatch: w must be a real, full double array"
  @() mixture_bestmatch (X, Y, [], w),               "mixture_bestmatch: sigma2 must not be empty"
  @() mixture_bestmatch (X, Y, sigma2, zeros (0, 1)), "mixture_bestmatch: w must not be empty"
  @() mixture_bestmatch (X, [Y Y], sigma2, w),       "mixture_bestmatch: Y must have as many columns as X (3), not 6"
  @() mixture_bestmatch (zeros (2^31, 0), zeros (1, 0), sigma2, w), "mixture_bestmatch: X is too large: sizes must stay below 2^31"
  @() mixture_bestmatch (zeros (1, 0), zeros (2^31, 0), sigma2, w), "mixture_bestmatch: Y is too large: sizes must stay below 2^31"
};
for i = 1:rows (cases)
  expect_error (cases{i, 1}, cases{i, 2}, sprintf ("rejected call %d", i), 1);
end
expect_error (@() mixture_bestmatch (X, Y, sigma2, w), "mixture_bestmatch: at most one output: match",
              "two outputs", 2);

% Scratch memory that cannot be obtained (2^27 centroids with no coordinates: match fits into
% 1.5 GiB, the two scratch rows do not) is an error, not a crash.
expect_equal (error_under_memory_limit ("mixture_bestmatch (zeros (0, 0), zeros (2^27, 0), 1, 0.1)",
                                        1.5 * 2^30),
              "mixture_bestmatch: Unknown Error", "no memory for the scratch rows");
