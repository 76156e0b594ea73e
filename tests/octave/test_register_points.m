% register_points: rigid, affine and nonrigid registrations recovered, the transformation as
% warp_points reads it, every engine against the exact one, the accuracy of the engines' sums, the
% same bits on any number of threads, the automatic rank, the printed lines and the refused calls.

rotation = @(a, deg) cosd (deg) * eye (3) + sind (deg) * [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0] / norm (a) ...
                     + (1 - cosd (deg)) * (a * a') / (a' * a);
degrees_between = @(R1, R2) acosd (min (1, (trace (R1' * R2) - 1) / 2));
rms = @(A, B) sqrt (mean (sum ((A - B) .^ 2, 2)));

% A 3-D figure (an ellipsoid shell, an arm and a box) and its moving copy: 60 degrees about an
% oblique axis, scaled and shifted, with noise; the end of the arm and a strip of the shell missing
% from the moving set, and 20 % outliers among the fixed points.
rand ("seed", 31); randn ("seed", 31);
u = randn (400, 3);
body = (u ./ sqrt (sum (u .^ 2, 2))) .* [1, 0.6, 0.4];
arm = [1 + 0.8 * rand(120, 1), 0.08 * randn(120, 1), 0.3 + 0.08 * randn(120, 1)];
box = [-0.2 + 0.3 * rand(80, 1), 0.5 + 0.3 * rand(80, 1), -0.6 + 0.2 * rand(80, 1)];
shape = [body; arm; box];
X = [shape; [3.5, 2.4, 2.2] .* rand(120, 3) - [1.5, 1.2, 1]];
R0 = rotation ([1; -2; 0.5] / norm ([1; -2; 0.5]), 60);
s0 = 0.8;
t0 = [0.5; -0.3; 0.2];
keep = shape(:, 1) < 1.4 & shape(:, 2) > -0.45;
to_moving = @(P) (P - t0') * R0 / s0;
Y = to_moving (shape(keep, :)) + 0.005 * randn (sum (keep), 3);

[T, YT, info] = register_points (X, Y, "outliers", 0.2);
expect_equal (T.method, "rigid", "rigid: the method of T");
expect_true (degrees_between (T.R', R0) < 0.25, "rigid: the rotation within a quarter of a degree");
expect_near (T.s, s0, 2e-3 * s0, "rigid: the scale");
expect_near (T.t, t0, 5e-3, "rigid: the translation");
expect_near (T.R * T.R', eye (3), 1e-12, "rigid: R orthonormal");
expect_near (det (T.R), 1, 1e-12, "rigid: a rotation, not a reflection");
expect_true (rms (YT, shape(keep, :)) < 0.01, "rigid: YT on the figure's place");
Z = 0.6 * randn (50, 3);
expect_near (warp_points (Z, T), s0 * Z * R0' + t0', 0.01, "rigid: T carries new points of Y's space");
expect_true (rms (warp_points (to_moving (shape(~keep, :)), T), shape(~keep, :)) < 0.006,
             "rigid: the missing part carried onto its place");
expect_true (info.converged && strcmp (info.stop, "converged") && ! isfield (info, "match"), "rigid: converged");
expect_equal ({info.history.engine, info.engine}, {repmat({"cut"}, info.iterations, 1), "cut"},
              "rigid: a small problem's E-steps by the cut-off sums");
% The variance in X's units: the noise of the moving points, scaled by s0, per coordinate.
expect_true (info.sigma2 > (s0 * 0.005) ^ 2 / 2 && info.sigma2 < 4 * (s0 * 0.005) ^ 2,
             "rigid: the final variance at the noise");
% The result against the exact posterior at it: the stop's last E-step is accurate to a tenth of
% the tolerance per denominator, and at the stop the variance moves by less than sqrt(tolerance).
[L, explained, sigma2] = registered_posterior (X, YT, info.sigma2, 0.2);
expect_near (info.L, L, 2 * 1e-7 * rows (X), "rigid: info.L, the likelihood of the result");
expect_near (info.fit.explained, explained, 2e-7, "rigid: fit.explained, the mean posterior of X");
expect_near (info.fit.explained, sum (keep) / rows (X), 0.02, "rigid: explained, the share of X that Y covers");
expect_true (abs (log (sigma2 / info.sigma2)) < 1e-3, "rigid: info.sigma2, the one EM keeps at the result");

% The same registration with the sets in other units and places: T follows.
[T2, YT2] = register_points (1000 * X + 5, 0.01 * Y - 3, "outliers", 0.2);
expect_near (T2.R, T.R, 1e-6, "rigid, rescaled sets: the same rotation");
expect_near (T2.s, T.s * 1e5, 1e-6 * T2.s, "rigid, rescaled sets: the scale in the caller's units");
expect_near (YT2, 1000 * YT + 5, 1e-5, "rigid, rescaled sets: the same points");

% Options: names and texts in any case; a fixed scale; a reflection.
[T3, ~, info3] = register_points (X, s0 * Y, "METHOD", "Rigid", "Outliers", 0.2, "scale", false);
expect_equal (T3.s, 1, "scale false: s stays 1");
expect_true (degrees_between (T3.R', R0) < 0.25, "scale false: the rotation");
% A thin, bent sheet and its mirror image through its plane, started narrow: the reflection fits
% it exactly, a rotation cannot.
rand ("seed", 38);
sheet = 4 * rand (150, 2);
sheet = [sheet, 0.03 + 0.02 * sheet(:, 1) .* sheet(:, 2) / 16];
mirror = diag ([1, 1, -1]);
[T4, YT4] = register_points (sheet, sheet * mirror, "reflection", true, "sigma2", 0.01);
expect_near ([T4.R; YT4], [mirror; sheet], 1e-9, "reflection true: the reflection found");
[T4r, YT4r] = register_points (sheet, sheet * mirror, "sigma2", 0.01);
expect_true (abs (det (T4r.R) - 1) < 1e-12 && rms (YT4r, sheet) > 1e-3,
             "reflection false: a rotation, though a reflection fits");
[T5, YT5, info5] = register_points (X, Y, "maxIterations", 0);
expect_equal ({T5.R, info5.iterations, info5.converged, info5.history.L}, {eye(3), 0, false, zeros(0, 1)},
              "maxIterations 0: no iteration");
expect_near ([mean(YT5); rms(YT5, mean (YT5)), 0, 0], [mean(X); rms(X, mean (X)), 0, 0], 1e-12,
             "maxIterations 0: the start, Y moved onto the mean and spread of X");
s2 = info.history.sigma2(1);
[~, YT6] = register_points (X, Y, "outliers", 0.2, "sigma2", s2);
expect_near (YT6, YT, 1e-10, "sigma2: the default from the data, given");
[~, ~, info7] = register_points (X, Y, "outliers", 0.2, "correspondence", true);
expect_equal (size (info7.match), [rows(Y), 1], "correspondence: one match per moving point");
partner = find (keep);
expect_true (mean (info7.match == partner) > 0.9, "correspondence: the true partners");

% Affine: a known linear map and shift, recovered.
rand ("seed", 32);
Xa = randn (300, 3);
B0 = [1.2, 0.3, -0.1; 0.1, 0.9, 0.25; 0, -0.2, 1.1];
ta = [0.3; -0.2; 0.5];
Ya = (Xa - ta') / B0' + 1e-3 * randn (300, 3);
[Ta, YTa] = register_points (Xa, Ya, "method", "affine", "outliers", 0.05);
expect_equal ({Ta.method, Ta.s}, {"affine", 1}, "affine: method and s");
expect_near (Ta.R', B0, 2e-3, "affine: the map");
expect_near (Ta.t, ta, 2e-3, "affine: the shift");
expect_near (YTa, Xa, 5e-3, "affine: YT on the fixed points");

% Nonrigid: a smoothly deformed 2-D outline registered onto its partners, within the noise.
randn ("seed", 33);
theta = linspace (0, 2 * pi, 121)';
theta(end) = [];
outline = @(t) [(1 + 0.35 * sin(5 * t)) .* cos(t), (1 + 0.35 * sin(5 * t)) .* sin(t)];
deform = @(P) [P(:, 1) + 0.25 * sin(1.3 * P(:, 2)) + 0.3, P(:, 2) + 0.2 * P(:, 1) .^ 2 - 0.2];
Xn = outline (theta);
noise = 0.01;
Yn = deform (Xn) + noise * randn (size (Xn));
[Tn, YTn, infon] = register_points (Xn, Yn, "method", "nonrigid", "beta", 2, "lambda", 2,
                                    "outliers", 0.05);
expect_true (rms (YTn, Xn) < 1.25 * noise * sqrt (2), "nonrigid: the partners within the noise");
expect_true (all (isfield (Tn, {"method", "Y", "beta", "W", "Yorig", "normal", "s", "t"}))
             && all (isfield (Tn.normal, {"xd", "yd", "xscale", "yscale"})),
             "nonrigid: the fields of T");
expect_equal (Tn.Yorig, Yn, "nonrigid: the centres are the moving points");
between = outline (theta + pi / 120);
expect_true (rms (warp_points (deform (between), Tn), between) < noise,
             "nonrigid: T carries new points of Y's space");
[Tk, YTk] = register_points (Xn, Yn, "method", "nonrigid", "beta", 2, "lambda", 2,
                             "outliers", 0.05, "rank", 30);
expect_near (YTk, YTn, 3e-5, "nonrigid rank 30: the registration of the full kernel");
expect_true (rms (warp_points (deform (between), Tk), between) < noise,
             "nonrigid rank 30: T carries new points of Y's space");
% The automatic rank keeps the eigenvectors down to 1e-8 of the largest eigenvalue (here fewer than
% half of them): the count of the formed kernel's eigenvalues there (beta in the moving set's
% normalised units; within 2 % of the threshold either way), and the registration of the full kernel.
[Tauto, YTauto, iauto] = register_points (Xn, Yn, "method", "nonrigid", "beta", 1, "lambda", 2,
                                          "outliers", 0.05, "rank", "auto");
[~, YTfull] = register_points (Xn, Yn, "method", "nonrigid", "beta", 1, "lambda", 2,
                               "outliers", 0.05, "rank", 0);
Yc = (Yn - mean (Yn)) / sqrt (sum (sum ((Yn - mean (Yn)) .^ 2)) / rows (Yn));
l = eig (exp (-sum ((permute (Yc, [1, 3, 2]) - permute (Yc, [3, 1, 2])) .^ 2, 3) / 2));
l = sort (l, "descend");
expect_true (iauto.rank < rows (Yn) / 2 && iauto.rank >= sum (l >= 1.02e-8 * l(1))
             && iauto.rank <= sum (l >= 0.98e-8 * l(1)), "rank auto: the eigenvalues above 1e-8 of the largest");
expect_near (YTauto, YTfull, 1e-5, "rank auto: the registration of the full kernel");
[~, YTk8] = register_points (Xn, Yn, "method", "nonrigid", "beta", 2, "lambda", 2,
                             "outliers", 0.05, "rank", 8);
expect_true (rms (YTk8, Xn) < 4 * noise, "nonrigid rank 8: close");

% Every engine against the exact one on the same problem (a smaller figure, turned less far): the
% results agree at least as closely as the exact engine's result at this tolerance lies to its
% own limit.
rand ("seed", 37); randn ("seed", 37);
Xe = [shape(1:3:end, :); [3.5, 2.4, 2.2] .* rand(25, 3) - [1.5, 1.2, 1]];
Ye = (shape(1:3:end, :) - t0') * rotation ([0; 0.6; 0.8], 25) + 0.01 * randn (rows (shape(1:3:end, :)), 3);
for w = [0.1, 0]
  [~, exact] = register_points (Xe, Ye, "outliers", w, "engine", "direct");
  [~, limit] = register_points (Xe, Ye, "outliers", w, "engine", "direct", "tolerance", 1e-12,
                                "maxIterations", 1000);
  band = max (abs (exact(:) - limit(:)));
  for engine = {"cut", "fgt"}
    [~, YTe, infoe] = register_points (Xe, Ye, "outliers", w, "engine", engine{1});
    label = sprintf ("rigid, w = %g, %s", w, engine{1});
    expect_near (YTe, exact, band + 1e-9, [label ": the exact registration"]);
    expect_true (strcmp (infoe.history.engine{1}, engine{1}), [label ": used"]);
  end
end
[~, exact] = register_points (Xe, Ye, "method", "affine", "engine", "direct");
[~, limit] = register_points (Xe, Ye, "method", "affine", "engine", "direct", "tolerance", 1e-12,
                              "maxIterations", 1000);
[~, YTe] = register_points (Xe, Ye, "method", "affine", "engine", "fgt");
expect_near (YTe, exact, max (abs (exact(:) - limit(:))) + 1e-9, "affine, fgt: the exact registration");
% With w = 0 the narrowing kernel leaves fixed points whose denominators underflow, which the
% transforms must leave to the cut-off sums.
for w = [0.1, 0]
  [~, exact] = register_points (Xn, Yn, "method", "nonrigid", "outliers", w, "engine", "direct");
  [~, limit] = register_points (Xn, Yn, "method", "nonrigid", "outliers", w, "engine", "direct",
                                "tolerance", 1e-12, "maxIterations", 1000);
  for engine = {"cut", "fgt"}
    [~, YTe] = register_points (Xn, Yn, "method", "nonrigid", "outliers", w, "engine", engine{1});
    expect_near (YTe, exact, max (abs (exact(:) - limit(:))) + 1e-9,
                 sprintf ("nonrigid, w = %g, %s: the exact registration", w, engine{1}));
  end
end
% A problem large enough for "auto" to weigh the engines (by what each E-step costs), turned less
% far: the result is the exact one's whichever it picks.
rand ("seed", 34); randn ("seed", 34);
copies = shape(repmat (1:rows (shape), 1, 6), :) + 0.02 * randn (6 * rows (shape), 3);
Xl = [copies; [3.5, 2.4, 2.2] .* rand(600, 3) - [1.5, 1.2, 1]];
Yl = (copies - t0') * rotation ([0; 0.6; 0.8], 25);
[~, YTl, infol] = register_points (Xl, Yl, "outliers", 0.1);
[~, exactl] = register_points (Xl, Yl, "outliers", 0.1, "engine", "direct");
[~, limitl] = register_points (Xl, Yl, "outliers", 0.1, "engine", "direct", "tolerance", 1e-12,
                               "maxIterations", 1000);
expect_near (YTl, exactl, max (abs (exactl(:) - limitl(:))) + 1e-9, "auto: the exact registration");
% info.engine: each engine of the history once, in the order of their first E-steps.
names = strsplit (infol.engine, ", ");
first = NaN (size (names));
for k = 1:numel (names)
  at = find (strcmp (infol.history.engine, names{k}), 1);
  if (! isempty (at))
    first(k) = at;
  end
end
expect_true (first(1) == 1 && all (diff (first) > 0) && all (ismember (infol.history.engine, names)),
             "auto: info.engine names the engines used, in the order of first use");
expect_true (all (ismember (infol.history.engine, {"cut", "fgt"})), "auto: the compiled engine's sums");
% The same bits on any number of threads.
[Tt1, YTt1] = register_points (Xl, Yl, "threads", 1);
[Tt7, YTt7] = register_points (Xl, Yl, "threads", 7);
expect_equal ({Tt1, YTt1}, {Tt7, YTt7}, "threads 1 and 7: the same registration to the bit");

% The sums of each engine's E-step against the exact ones, through the toolbox's private functions:
% each within delta, per row for the denominators (through Pt1 and L), in total over the moving
% points for P1 and PX; the moments of the rigid and affine Gauss transforms likewise.
here = pwd ();
cd (fullfile (fileparts (which ("register_points")), "private"));
rand ("seed", 35);
Xs = rand (900, 3);
Ys = 0.8 * rand (700, 3) + 0.1;
[N, D] = size (Xs); M = rows (Ys);
delta = 1e-5;
spread = sqrt (sum (sum ((Xs - mean (Xs)) .^ 2)) / N);
for sigma2 = [0.002, 0.05]
  for w = [0.1, 0]
    [E1, Et1, EX, EL] = mixture_estep (Xs, Ys, sigma2, w);
    Np = sum (E1);
    for engine = {"cut", "fgt"}
      state = estep_state (Xs, struct ("engine", engine{1}, "tolerance", 1e-6, "threads", 3));
      for method = {"nonrigid", "rigid", "affine"}
        model = struct ("method", method{1}, "frame", moments_frame (Xs, Ys));
        [E, used] = estep (Xs, Ys, Ys, sigma2, w, delta * 10, state, model);
        label = sprintf ("%s sums, %s, sigma2 %g, w = %g", engine{1}, method{1}, sigma2, w);
        expect_true (abs (E.L - EL) <= 2 * delta * N, [label ": L"]);
        if (isempty (E.moments))
          expect_true (sum (abs (E.P1 - E1)) <= delta * Np, [label ": P1"]);
          expect_true (all (sum (abs (E.PX - EX), 1) <= delta * Np * spread), [label ": PX"]);
          expect_true (all (abs (E.Pt1 - Et1) <= 2 * delta), [label ": Pt1"]);
        else
          want = moments_from_sums (Xs, Ys, E1, Et1, EX, model.frame);
          got = [E.moments.n0, E.moments.nx, E.moments.ny, E.moments.nxy(:)', E.moments.nyy_trace, E.moments.nxx];
          expected = [want.n0, want.nx, want.ny, want.nxy(:)', want.nyy_trace, want.nxx];
          expect_true (all (abs (got - expected) <= 4 * delta * Np), [label ": the moments"]);
        end
      end
    end
  end
end
% The leading eigenvectors of a kernel too large to form (products by the Gauss transform): the
% eigenvalues and the subspace of the formed kernel's.
rand ("seed", 39);
Yk = rand (2100, 2) * [1, 0.3; 0, 0.8];
for beta = [0.5, 0.01]
  [Q, l] = kernel_eigenbasis (Yk, beta, 12, 4);
  [Qf, Lf] = eigs (kernel_matrix (Yk, beta), 12, "la");
  expect_near (l, diag (Lf), 1e-8 * Lf(1), sprintf ("kernel eigenbasis, beta %g: the eigenvalues", beta));
  expect_near (norm (Qf - Q * (Q' * Qf)), 0, 1e-6, sprintf ("kernel eigenbasis, beta %g: the subspace", beta));
end
% The registered points of a nonrigid T of many centres, by the threaded transform: warp_points'.
rand ("seed", 40);
Yw = rand (6000, 3);
Tw = struct ("method", "nonrigid", "Y", Yw, "beta", 0.3, "W", 0.01 * randn (6000, 3), "Yorig", 2 * Yw + 1,
             "normal", struct ("xd", [1, 2, 3], "yd", [1, 1, 1], "xscale", 3, "yscale", 2), "s", 1, "t", zeros (3, 1));
expect_near (transform_apply (2 * Yw + 1, Tw, 4), warp_points (2 * Yw + 1, Tw), 3e-10,
             "transform_apply: warp_points' points, by the Gauss transform");
% A fixed point far from every moving point, with w = 0: every kernel value of its row underflows,
% and instead of NaN it goes to its nearest moving point.
Xf = [0, 0; 1, 0; 40, 3];
Yf = [0, 0.1; 1, 0.1; 2, 0];
[P1, Pt1, PX, L] = estep_exact (Xf, Yf, 0.01, 0);
[Q1, Qt1, QX, LQ] = mixture_estep (Xf(1:2, :), Yf, 0.01, 0);
expect_near ([P1, PX], [Q1, QX] + [0, 0, 0; 0, 0, 0; 1, 40, 3], 1e-12,
             "w = 0, a row far from all: its posterior on its nearest moving point");
d2 = sum ((Yf - Xf(3, :)) .^ 2, 2);
expect_near ([Pt1; L], [Qt1; 1; LQ + min(d2) / 0.02 - log(sum (exp ((min(d2) - d2) / 0.02))) + log(0.01)],
             1e-9, "w = 0, a row far from all: Pt1 and L");
cd (here);

% The verbose lines, from the history the call returns: the plain steps, the extrapolated and the
% rejected ones, and the stop.
text = evalc ("[~, ~, infov] = register_points (X, Y, 'outliers', 0.2, 'verbose', true, 'maxIterations', 12);");
h = infov.history;
expect_true (any (strcmp (h.step, "extrapolated")), "verbose: an extrapolated step among the 12");
want = "";
for k = 1:numel (h.L)
  before = find (! strcmp (h.step(1:k - 1), "rejected"), 1, "last");
  change = "-";
  if (! isempty (before))
    change = sprintf ("%.3g", abs (h.L(k) - h.L(before)) / max (abs (h.L(k)), rows (X)));
  end
  kind = "";
  if (! strcmp (h.step{k}, "em"))
    kind = ["  " h.step{k}];
  end
  want = [want, sprintf("register_points: %4d  L %.9g  change %s  sigma2 %.3g  %s%s\n", k, h.L(k),
                        change, h.sigma2(k), h.engine{k}, kind)];
end
lines = regexp (text, "^register_points: [^\n]*\n", "match", "lineanchors");
expect_equal ([lines{1:end - 1}], want, "verbose: one line per E-step");
expect_true (strncmp (lines{end}, "register_points: stopped at maxIterations = 12 before converging", 64),
             "verbose: and why it stopped");
warning ("off", "quor:register_points:notConverged");
expect_equal (evalc ("register_points (X, Y, 'maxIterations', 2);"), "", "not verbose: silent");
warning ("on", "quor:register_points:notConverged");

% The refused calls: identifier and message.
id = @(name) ["quor:register_points:" name];
bad = {
  {X},                                  "usage", "usage: [T, YT, info] = register_points(X, Y, Name, Value, ...)"
  {{1}, Y},                             "X", "X must be a numeric matrix, one point per row (not a cell)"
  {X, "abc"},                           "Y", "Y must be a numeric matrix, one point per row (not a char)"
  {X + 1i, Y},                          "X", "X must be real, not complex"
  {sparse(X), Y},                      "X", "X must be full, not sparse"
  {ones(4, 3, 2), Y},                  "X", "X must be a matrix of two dimensions, one point per row"
  {[X; NaN, 0, 0], Y},                  "X", "X must hold no NaN or Inf"
  {X, [Y; Inf, 0, 0]},                  "Y", "Y must hold no NaN or Inf"
  {zeros(5, 0), zeros(4, 0)},         "X", "X has no columns"
  {X, Y(:, 1:2)},                       "Y", "Y must have the D = 3 columns of X, not 2"
  {X(1:2, :), Y},                       "X", "X holds 2 points; rigid registration in 3 dimensions needs at least 3"
  {X, Y(1:3, :), "method", "affine"},   "Y", "Y holds 3 points; affine registration in 3 dimensions needs at least 4"
  {repmat(X(1, :), 5, 1), Y},          "X", "X has no extent: all its points coincide"
  {X, [Y(:, 1:2), zeros(rows(Y), 1)], "method", "affine"}, "Y", "Y spans fewer than 3 dimensions: an affine map is not determined"
  {X, Y, "method"},                     "options", "options come in name-value pairs: register_points(X, Y, 'method', 'affine', ...)"
  {X, Y, 3, 1},                         "options", "option names must be text (option 1 is a double)"
  {X, Y, "method", "rigid", "speed", 1}, "options", "unknown option \"speed\"; the options are method, outliers, maxIterations, tolerance, normalize, scale, reflection, beta, lambda, rank, sigma2, engine, verbose, correspondence, starts, accelerate, threads"
  {X, Y, "method", "elastic"},          "method", "method must be \"rigid\", \"affine\" or \"nonrigid\""
  {X, Y, "method", 1},                  "method", "method must be \"rigid\", \"affine\" or \"nonrigid\""
  {X, Y, "outliers", 1},                "outliers", "outliers (the weight w) must be a real scalar with 0 <= w < 1"
  {X, Y, "outliers", -0.1},             "outliers", "outliers (the weight w) must be a real scalar with 0 <= w < 1"
  {X, Y, "outliers", [0.1, 0.2]},       "outliers", "outliers (the weight w) must be a real scalar with 0 <= w < 1"
  {X, Y, "maxIterations", 2.5},         "maxIterations", "maxIterations must be a whole number >= 0"
  {X, Y, "tolerance", 0},               "tolerance", "tolerance must be a positive real scalar"
  {X, Y, "beta", -1},                   "beta", "beta must be a positive real scalar"
  {X, Y, "lambda", NaN},                "lambda", "lambda must be a positive real scalar"
  {X, Y, "sigma2", Inf},                "sigma2", "sigma2 must be a positive real scalar (or [] for the default from the data)"
  {X, Y, "rank", rows(Y) + 1},          "rank", sprintf("rank must be \"auto\" or a whole number from 0 to M = %d", rows(Y))
  {X, Y, "rank", "full"},               "rank", sprintf("rank must be \"auto\" or a whole number from 0 to M = %d", rows(Y))
  {X, Y, "threads", 0},                 "threads", "threads must be a whole number >= 1 (or [] for every core)"
  {X, Y, "threads", 2.5},               "threads", "threads must be a whole number >= 1 (or [] for every core)"
  {X, Y, "accelerate", "no"},           "accelerate", "accelerate must be true or false"
  {X, Y, "starts", 0},                  "starts", "starts must be a whole number >= 1 or a 3-by-3-by-K array of rotations"
  {X, Y, "starts", ones(2, 2)},         "starts", "starts must be a whole number >= 1 or a 3-by-3-by-K array of rotations"
  {X, Y, "starts", cat(3, eye(3), 2 * eye(3))}, "starts", "starts(:, :, 2) is not a rotation: its columns are not orthonormal"
  {X, Y, "starts", -eye(3)},            "starts", "starts(:, :, 1) is a reflection: reflection must be true to start from one"
  {[X, X(:, 1)], [Y, Y(:, 1)], "starts", 4}, "starts", "starts as a number needs D = 2 or 3 (D is 4): give the starting rotations as a 4-by-4-by-K array"
  {X(1, :), Y},                         "X", "X holds 1 point; rigid registration in 3 dimensions needs at least 3"
  {X, Y, "engine", "gpu"},              "engine", "engine must be \"auto\", \"direct\", \"cut\" or \"fgt\""
  {X, Y, "normalize", 2},               "normalize", "normalize must be true or false"
  {X, Y, "verbose", "yes"},             "verbose", "verbose must be true or false"
};
for i = 1:rows (bad)
  [args, name, message] = bad{i, :};
  try
    register_points (args{:});
    got = {"(no error)", ""};
  catch err
    got = {err.identifier, err.message};
  end
  expect_equal (got, {id(name), message}, sprintf ("error: %s", message));
end
