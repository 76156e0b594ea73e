% mixture_estep_cut from the host: values, the cut-off, output shapes and the rejected calls.

% The two worked examples: the far point dropped by a cut-off of 0.5, and no cut-off.
[P1, Pt1, PX, L] = mixture_estep_cut ([0; 1], 0, 0.5, 0, 0.5);
expect_near (P1, 0.9999999911, 5e-11, "cut-off 0.5: P1");
expect_near (Pt1, [0.9999999911; 0], 5e-11, "cut-off 0.5: Pt1");
expect_equal (Pt1(2), 0, "cut-off 0.5: the dropped row has Pt1 = 0");
expect_equal (PX, 0, "cut-off 0.5: PX");
expect_near (L, 17.848316, 5e-7, "cut-off 0.5: L");
[P1, Pt1, PX, L] = mixture_estep_cut ([0; 1], 0, 0.5, 0, 0);
expect_near (P1, 1.9999999670, 5e-11, "cut-off 0: P1");
expect_near (Pt1, [0.9999999911; 0.9999999759], 5e-11, "cut-off 0: Pt1");
expect_near (PX, 0.9999999759, 5e-11, "cut-off 0: PX");
expect_near (L, 0.306852786, 5e-10, "cut-off 0: L");

% Random data against the posterior matrix formed in M-code, the small kernel values zeroed.
rand ("seed", 6);
X = rand (40, 3); Y = rand (15, 3); sigma2 = 0.02; w = 0.2; cutoff = 0.05;
[N, D] = size (X); M = rows (Y);
d2 = zeros (M, N);
for d = 1:D
  d2 += (Y(:, d) - X(:, d)') .^ 2;
end
G = exp (-d2 / (2 * sigma2));
expect_true (mean (G(:) < cutoff) > 0.3 && any (G(:) >= cutoff), "random: the cut-off drops some pairs");
G(G < cutoff) = 0;
den = sum (G, 1) + (2 * pi * sigma2) ^ (D / 2) * w / (1 - w) * M / N;
P = G ./ den;
[P1, Pt1, PX, L] = mixture_estep_cut (X, Y, sigma2, w, cutoff);
expect_near (P1, sum (P, 2), 1e-12, "random: P1");
expect_near (Pt1, sum (P, 1)', 1e-12, "random: Pt1");
expect_near (PX, P * X, 1e-12, "random: PX");
expect_near (L, -sum (log (den)) + N * D / 2 * log (sigma2), 1e-9, "random: L");

% Without a cut-off, and with w > 0, the sums are those of mixture_estep to the last bit.
out_cut = quor_call (@() mixture_estep_cut (X, Y, sigma2, w, 0), 4);
out_plain = quor_call (@() mixture_estep (X, Y, sigma2, w), 4);
expect_equal (out_cut, out_plain, "cut-off 0 equals mixture_estep");

% cutoff = 1 keeps only the pairs at distance 0.
[P1, Pt1] = mixture_estep_cut ([0; 1; 0], [0; 5], 0.5, 0.1, 1);
expect_equal ([Pt1(2), P1(2)], [0, 0], "cut-off 1: pairs at a distance are dropped");
expect_true (Pt1(1) > 0 && Pt1(1) == Pt1(3), "cut-off 1: coincident pairs count");

% w = 0 is replaced by 1e-8 inside the call; the caller's arrays keep their values.
w0 = 0; c0 = 0.25;
[~, Pt1] = mixture_estep_cut ([0; 1], 0, 0.5, w0, c0);
u = 1e-8 * sqrt (3.14159265358979) / (2 * (1 - 1e-8));
expect_equal (Pt1(1), 1 - u / (1 + u), "w = 0: the outlier term of 1e-8");
expect_true (all (Pt1 < 1), "w = 0: Pt1 below 1");
expect_equal ({w0, c0}, {0, 0.25}, "the inputs are not written");

% Only the first element of sigma2, w and cutoff is read.
[~, Pt1b] = mixture_estep_cut (X, Y, [sigma2 7], [w 0.9], [cutoff 0.9]);
[~, Pt1a] = mixture_estep_cut (X, Y, sigma2, w, cutoff);
expect_equal (Pt1b, Pt1a, "first element of sigma2, w and cutoff");

% One to four requested outputs, and the shapes of every output.
for nout = 1:4
  out = quor_call (@() mixture_estep_cut (X, Y, sigma2, w, cutoff), nout);
  expect_equal (numel (out), nout, sprintf ("%d outputs requested", nout));
end
out = quor_call (@() mixture_estep_cut (X, Y, sigma2, w, cutoff), 4);
expect_equal (cellfun (@(a) size (a), out, "UniformOutput", false), {[15 1], [40 1], [15 3], [1 1]},
              "output shapes");
mixture_estep_cut (X, Y, sigma2, w, cutoff);
expect_near (ans, sum (P, 2), 1e-12, "no output requested fills ans with P1");

% Degenerate sizes.
[P1, Pt1, PX, L] = mixture_estep_cut (zeros (0, 2), Y(:, 1:2), sigma2, w, cutoff);
expect_equal ({P1, size(Pt1), PX, L}, {zeros(15, 1), [0 1], zeros(15, 2), 0}, "N = 0");
[P1, Pt1, PX, L] = mixture_estep_cut (X, zeros (0, 3), sigma2, w, cutoff);
expect_equal ({size(P1), all(isnan(Pt1)), size(PX), L}, {[0 1], true, [0 3], Inf}, "M = 0");

% Rejected calls: every one is a clear error.
usage = "mixture_estep_cut: usage: [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)";
cases = {
  @() mixture_estep_cut (),                                   usage
  @() mixture_estep_cut (X, Y, sigma2, w),                    usage
  @() mixture_estep_cut (single (X), Y, sigma2, w, cutoff),   "mixture_estep_cut: X must be a real, full double array"
  @() mixture_estep_cut (X, int8 (Y), sigma2, w, cutoff),     "mixture_estep_cut: Y must be a real, full double array"
  @() mixture_estep_cut (X, Y, "a", w, cutoff),               "mixture_estep_cut: sigma2 must be a real, full double array"
  @() mixture_estep_cut (X, Y, sigma2, true, cutoff),         "mixture_estep_cut: w must be a real, full double array"
  @() mixture_estep_cut (X, Y, sigma2, w, single (cutoff)),   "mixture_estep_cut: cutoff must be a real, full double array"
  @() mixture_estep_cut (X, Y, sigma2, w, {cutoff}),          "mixture_estep_cut: cutoff must be a real, full double array"
  @() mixture_estep_cut (X + 1i, Y, sigma2, w, cutoff),       "mixture_estep_cut: X must be a real, full double array"
  @() mixture_estep_cut (sparse (X), Y, sigma2, w, cutoff),   "mixture_estep_cut: X must be a real, full double array"
  @() mixture_estep_cut (X, Y, sigma2, w, complex (cutoff, 0)), "mixture_estep_cut: cutoff must be a real, full double array"
  @() mixture_estep_cut (X, Y, [], w, cutoff),                "mixture_estep_cut: sigma2 must not be empty"
  @() mixture_estep_cut (X, Y, sigma2, zeros (1, 0), cutoff), "mixture_estep_cut: w must not be empty"
  @() mixture_estep_cut (X, Y, sigma2, w, []),                "mixture_estep_cut: cutoff must not be empty"
  @() mixture_estep_cut (X, Y(:, 1:2), sigma2, w, cutoff),    "mixture_estep_cut: Y must have as many columns as X (3), not 2"
  @() mixture_estep_cut (zeros (2^31, 0), zeros (1, 0), sigma2, w, cutoff), "mixture_estep_cut: X is too large: sizes must stay below 2^31"
  @() mixture_estep_cut (zeros (1, 0), zeros (2^31, 0), sigma2, w, cutoff), "mixture_estep_cut: Y is too large: sizes must stay below 2^31"
};
for i = 1:rows (cases)
  expect_error (cases{i, 1}, cases{i, 2}, sprintf ("rejected call %d", i), 1);
end
expect_error (@() mixture_estep_cut (X, Y, sigma2, w, cutoff),
              "mixture_estep_cut: at most four outputs: P1, Pt1, PX and L", "five outputs", 5);

% A kernel row that cannot be obtained (2^27 centroids with no coordinates: the outputs fit into
% 1.5 GiB, the kernel row does not) is an error, not a crash.
expect_equal (error_under_memory_limit ("mixture_estep_cut (zeros (0, 0), zeros (2^27, 0), 1, 0.1, 0.5)",
                                        1.5 * 2^30),
              "mixture_estep_cut: Unknown Error", "no memory for the kernel row");
