% mixture_estep from the host: values, output shapes and the rejected calls.

% The two worked examples.
[P1, Pt1, PX, L] = mixture_estep ([0; 1], 0, 0.5, 0);
expect_equal (P1, 2, "no outliers: P1");
expect_equal (Pt1, [1; 1], "no outliers: Pt1");
expect_near (PX, 1, 1e-15, "no outliers: PX");
expect_near (L, 1 + log (0.5), 1e-15, "no outliers: L");

[P1, Pt1, PX, L] = mixture_estep ([0; 1], 0, 0.5, 0.5);
expect_near (Pt1, [0.530159; 0.293340], 5e-7, "outliers: Pt1");
expect_near (P1, 0.823499, 5e-7, "outliers: P1");
expect_near (PX, 0.293340, 5e-7, "outliers: PX");
expect_near (L, -1.554149, 5e-7, "outliers: L");

% Random data against the posterior matrix formed in M-code.
rand ("seed", 5);
X = rand (30, 3); Y = rand (12, 3); sigma2 = 0.2; w = 0.3;
[N, D] = size (X); M = rows (Y);
d2 = zeros (M, N);
for d = 1:D
  d2 += (Y(:, d) - X(:, d)') .^ 2;
end
G = exp (-d2 / (2 * sigma2));
den = sum (G, 1) + (2 * pi * sigma2) ^ (D / 2) * w / (1 - w) * M / N;
P = G ./ den;
[P1, Pt1, PX, L] = mixture_estep (X, Y, sigma2, w);
expect_near (P1, sum (P, 2), 1e-12, "random: P1");
expect_near (Pt1, sum (P, 1)', 1e-12, "random: Pt1");
expect_near (PX, P * X, 1e-12, "random: PX");
expect_near (L, -sum (log (den)) + N * D / 2 * log (sigma2), 1e-9, "random: L");

% Only the first element of sigma2 and w is read.
[~, Pt1b] = mixture_estep (X, Y, [sigma2 7], [w 0.9]);
expect_equal (Pt1b, Pt1, "first element of sigma2 and w");

% One to four requested outputs, and the shapes of every output.
for nout = 1:4
  out = quor_call (@() mixture_estep (X, Y, sigma2, w), nout);
  expect_equal (numel (out), nout, sprintf ("%d outputs requested", nout));
end
out = quor_call (@() mixture_estep (X, Y, sigma2, w), 4);
expect_equal (cellfun (@(a) size (a), out, "UniformOutput", false), {[12 1], [30 1], [12 3], [1 1]},
              "output shapes");
mixture_estep (X, Y, sigma2, w);
expect_near (ans, sum (P, 2), 1e-12, "no output requested fills ans with P1");

% Degenerate sizes.
[P1, Pt1, PX, L] = mixture_estep (zeros (0, 2), Y(:, 1:2), sigma2, w);
expect_equal ({P1, size(Pt1), PX, L}, {zeros(12, 1), [0 1], zeros(12, 2), 0}, "N = 0");
[P1, Pt1, PX, L] = mixture_estep (X, zeros (0, 3), sigma2, w);
expect_equal ({size(P1), all(isnan(Pt1)), size(PX), L}, {[0 1], true, [0 3], Inf}, "M = 0");
[~, Pt1] = mixture_estep ([0; 1e6], 0, 1, 0);
expect_equal (isnan (Pt1), [false; true], "w = 0 and an underflowing point gives NaN");
[~, Pt1] = mixture_estep ([0; 1], 0, 1, 1);
expect_equal (all (isnan (Pt1)), true, "w = 1 gives NaN");

% Rejected calls: every one is a clear error.
usage = "mixture_estep: usage: [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)";
cases = {
  @() mixture_estep (),                          usage
  @() mixture_estep (X, Y, sigma2),              usage
  @() mixture_estep (single (X), Y, sigma2, w),  "mixture_estep: X must be a real, full double array"
  @() mixture_estep (X, int8 (Y), sigma2, w),    "mixture_estep: Y must be a real, full double array"
  @() mixture_estep (X, Y, "a", w),              "mixture_estep: sigma2 must be a real, full double array"
  @() mixture_estep (X, Y, sigma2, true),        "mixture_estep: w must be a real, full double array"
  @() mixture_estep (X + 1i, Y, sigma2, w),      "mixture_estep: X must be a real, full double array"
  @() mixture_estep (sparse (X), Y, sigma2, w),  "mixture_estep: X must be a real, full double array"
  @() mixture_estep ({X}, Y, sigma2, w),         "mixture_estep: X must be a real, full double array"
  @() mixture_estep (X, struct ("a", 1), sigma2, w), "mixture_estep: Y must be a real, full double array"
  @() mixture_estep (X, Y, [], w),               "mixture_estep: sigma2 must not be empty"
  @() mixture_estep (X, Y, sigma2, zeros (1, 0)), "mixture_estep: w must not be empty"
  @() mixture_estep (X, Y(:, 1:2), sigma2, w),   "mixture_estep: Y must have as many columns as X (3), not 2"
  @() mixture_estep (X, [Y Y], sigma2, w),       "mixture_estep: Y must have as many columns as X (3), not 6"
};
for i = 1:rows (cases)
  expect_error (cases{i, 1}, cases{i, 2}, sprintf ("rejected call %d", i), 1);
end
expect_error (@() mixture_estep (X, Y, sigma2, w), "mixture_estep: at most four outputs: P1, Pt1, PX and L",
              "five outputs", 5);

% Scratch memory that cannot be obtained (2^27 centroids with no coordinates: P1 fits into 1.5 GiB,
% the kernel row beside it does not) is an error, not a crash.
expect_equal (error_under_memory_limit ("mixture_estep (zeros (0, 0), zeros (2^27, 0), 1, 0.1)",
                                        1.5 * 2^30),
              "mixture_estep: Unknown Error", "no memory for the kernel row");
