% register_points: why it stops, and whether it says so. A plateau on which a small change of L
% alone used to end the run, each stop reason with its warning, the fit signal of a right and of a
% wrong registration, the search over starting rotations (3-D, 2-D, a mirror image), the
% extrapolated EM against plain EM, and the degenerate inputs that once gave wrong answers without
% a word.

rotation = @(a, deg) cosd (deg) * eye (3) + sind (deg) * [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0] / norm (a) ...
                     + (1 - cosd (deg)) * (a * a') / (a' * a);
degrees = @(T, R0) acosd (min (1, (trace (T.R * R0) - 1) / 2));   % T.R holds the rotation transposed
rms = @(A, B) sqrt (mean (sum ((A - B) .^ 2, 2)));
warning ("off", "quor:register_points:notConverged");

% The plateau: 30 % of the fixed points are clutter and w stays at its default 0.1, so the variance
% absorbs the clutter and EM creeps towards its optimum for hundreds of iterations. The old stop
% (relative change of L below 1e-6) fired while the rotation was still far from where it was going;
% the stop now waits for the points to settle.
P = bunny_scan (1500, 2);
rand ("seed", 102); randn ("seed", 102);
R0 = rotation ([1; 0.4; -0.7], 40);
X = [P(1:1000, :); (rand (430, 3) - 0.5) .* [3, 2.4, 2]];
Y = (P(501:1500, :) - [0.1, -0.2, 0.3]) * R0 / 1.05 + 0.01 * randn (1000, 3);
[Tl, ~, il] = register_points (X, Y, "tolerance", 1e-12, "maxIterations", 5000, "accelerate", false);
[Tp, ~, ip] = register_points (X, Y, "accelerate", false);
[Ta, ~, ia] = register_points (X, Y);
first = find (abs (diff (ip.history.L)) ./ abs (ip.history.L(2:end)) < 1e-6, 1) + 1;
Tf = register_points (X, Y, "accelerate", false, "maxIterations", first);
expect_true (ip.iterations > 1.5 * first && degrees (Tf, Tl.R') > 20 * degrees (Tp, Tl.R'),
             "plateau: L settles long before the points do");
expect_true (degrees (Tp, Tl.R') < 0.05, "plateau, plain EM: at the limit of a tight tolerance");
expect_true (degrees (Ta, Tl.R') < 0.05, "plateau, accelerated: at the limit too");
expect_true (ia.iterations < ip.iterations / 2.5, "plateau: accelerated in far fewer E-steps");
expect_true (all (strcmp ({ip.stop, ia.stop}, "converged")) && ip.converged && ia.converged,
             "plateau: both say converged");
expect_true (any (strcmp (ia.history.step, "extrapolated")) && all (strcmp (ip.history.step, "em")),
             "plateau: the steps of each kind in the history");

% The safeguard: from a start far from the optimum, some extrapolations overshoot; each rejected
% one is recorded and the path keeps a falling L.
path = ! strcmp (ia.history.step, "rejected");
expect_true (any (! path), "safeguard: an extrapolation rejected");
expect_true (all (diff (ia.history.L(path)) <= 1e-9 * abs (ia.history.L(end))),
             "safeguard: L never rises along the path kept");

% Each reason to stop, the warning of those that did not converge, and the verbose line of each.
Xs = P(1:400, :);
Ys = P(1:400, :) * R0' + [0.3, 0, -0.2] + 0.005 * randn (400, 3);
cases = {
  {"maxIterations", 4},  "maxIterations", false
  {"sigma2", 1e-300},    "no match",      false
  {},                    "variance floor", true
  {"sigma2", 1e308},     "not finite",    false
};
for i = 1:rows (cases)
  [args, stop, converged] = cases{i, :};
  Xc = Xs;
  if (strcmp (stop, "variance floor"))
    Xc = 2 * Ys + [1, 2, 3];   % an exact fit
  elseif (strcmp (stop, "not finite"))
    Xc = Xs / 1000;   % sigma2 / xscale^2 overflows: the first E-step is not finite
  end
  lastwarn ("");
  warning ("on", "quor:register_points:notConverged");
  text = evalc ("[T, YT, info] = register_points (Xc, Ys, args{:}, 'verbose', true);");
  warning ("off", "quor:register_points:notConverged");
  [message, id] = lastwarn ();
  lines = regexp (text, "^register_points: [^\n]*", "match", "lineanchors");
  expect_equal ({info.stop, info.converged}, {stop, converged}, ["stop: " stop]);
  expect_equal (numel (lines), info.iterations + 1, ["stop, " stop ": a line per iteration and one for the stop"]);
  if (converged)
    expect_equal (id, "", ["stop, " stop ": no warning"]);
    expect_true (rms (YT, Xc) < 1e-9, ["stop, " stop ": the exact fit"]);
  else
    expect_equal (id, "quor:register_points:notConverged", ["stop, " stop ": the warning's identifier"]);
    expect_equal (lines{end}, ["register_points: " regexprep(message, "^register_points: ", "")],
                  ["stop, " stop ": the verbose line says what the warning says"]);
  end
end
[~, ~, info] = register_points (Xs, Ys, "maxIterations", 4);
lastwarn ("");
warning ("on", "quor:register_points:notConverged");
register_points (Xs, Ys, "maxIterations", 4);
warning ("off", "quor:register_points:notConverged");
expect_true (! isempty (regexp (lastwarn (), ["^register_points: stopped at maxIterations = 4 before converging: " ...
                                             "the moving points moved [0-9.e+-]+ of the fixed set's spread in " ...
                                             "the last step \\([0-9.e+-]+ expected to follow\\)$"])),
             "maxIterations: the warning says how far the points still moved");
warning ("on", "quor:register_points:notConverged");
[~, YT, info] = register_points (Xs, Ys, "sigma2", 1e-300);
warning ("off", "quor:register_points:notConverged");
start = (Ys - mean (Ys)) * (rms (Xs, mean (Xs)) / rms (Ys, mean (Ys))) + mean (Xs);
expect_equal (info.iterations, 1, "no match: after one E-step");
expect_near (YT, start, 1e-12, "no match: the start, Y moved onto the mean and spread of X");
expect_equal (lastwarn (), ["register_points: no moving point explains any fixed point at sigma2 = 1e-300 " ...
                            "(iteration 1): the sets are too far apart for that variance; the " ...
                            "transformation is the last one fitted"], "no match: the warning");
[~, ~, info] = register_points (Xs, Ys, "maxIterations", 0);
expect_equal ({info.stop, info.iterations, info.converged}, {"maxIterations", 0, false}, "maxIterations 0: no E-step");

% The fit signal. A right registration explains the fixed points it overlaps, at a variance near
% what the spacing of the points allows (a ratio of 1 to 2.5); a wrong minimum (the scan turned 150
% degrees, from the identity) explains almost everything at a variance many times that.
P = bunny_scan (1500, 3);
rand ("seed", 403); randn ("seed", 403);
R0 = rotation ([0.3; -1; 0.6], 150);
X = P(1:1200, :);
Yt = P(300:end, :);
Yt = Yt(Yt(:, 3) > -0.35, :);
Y = (Yt - [0.2, 0.1, -0.1]) * R0 / 0.9 + 0.01 * randn (rows (Yt), 3);
[Tw, ~, iw] = register_points (X, Y);
[Tr, YTr, ir] = register_points (X, Y, "starts", 24);
expect_true (degrees (Tw, R0) > 90 && iw.converged, "fit: from the identity, a wrong minimum, converged");
expect_true (degrees (Tr, R0) < 0.5 && rms (YTr, Yt) < 0.03, "starts 24: the scan turned 150 degrees, recovered");
expect_true (ir.fit.ratio < 2.5 && iw.fit.ratio > 4, "fit: the ratio tells the right one from the wrong one");
expect_true (abs (ir.fit.explained - rows (Yt) / rows (X)) < 0.1 && iw.fit.explained > 0.95,
             "fit: the right one explains about the share of X that Y covers, the wrong one nearly all");
% The fit from the result alone: the exact posterior at it (its explained share and the variance EM
% keeps there, within sqrt(tolerance) at the stop) and the spacing from every fixed point.
[~, explained, sigma2] = registered_posterior (X, YTr, ir.sigma2, 0.1);
expect_near (ir.fit.explained, explained, 2e-7, "fit: explained, the mean posterior of X");
expect_true (abs (log (ir.fit.sigma2 / sigma2)) < 1e-3, "fit: sigma2, the one EM keeps at the result");
d2 = min (sum ((permute (X, [3, 2, 1]) - YTr) .^ 2, 2), [], 3);
d2 = sort (d2);
spacing = mean (d2(1:ceil (0.9 * end))) / 3;
expect_near (ir.fit.spacing, spacing, 1e-9 * ir.fit.spacing, "fit: the spacing from the nearest fixed points");
expect_true (abs (log (ir.fit.ratio / (sigma2 / spacing))) < 1e-3, "fit: the ratio of that variance to that spacing");
s = ir.starts;
expect_equal ({size(s.rotations), size(s.L)}, {[3, 3, 24], [24, 1]}, "starts: the 24 rotations and the L of each");
expect_near (sum (abs (reshape (s.rotations, 9, 24)) > 0.5), 3 * ones (1, 24), 0,
             "starts 24: the rotations of the cube");
expect_true (ismember (s.chosen, s.finished) && numel (s.finished) == 2
             && min (s.finished_L) == ir.L, "starts: two finished, the one of lower L returned");

% 2-D: an asymmetric outline turned beyond a single start's reach, recovered with 8 starts.
t = linspace (0, 2 * pi, 301)'(1:300);
r = 1 + 0.4 * sin (5 * t) + 0.15 * cos (2 * t + 0.5) + 0.1 * sin (3 * t);
outline = [r .* cos(t), r .* sin(t)];
for angle = [135, 200, 260]
  c = cosd (angle); s = sind (angle);
  randn ("seed", angle);
  Y2 = (outline - [0.2, 0.1]) * [c, -s; s, c] / 1.2 + 0.005 * randn (300, 2);
  [~, YT1] = register_points (outline, Y2);
  [~, YT8, i8] = register_points (outline, Y2, "starts", 8);
  expect_true (rms (YT1, outline) > 0.3 && rms (YT8, outline) < 0.01,
               sprintf ("starts 8, 2-D, %d degrees: a single start fails, eight recover it", angle));
end
% A mirrored scan: with reflection the mirrored starts find it.
Xm = P(1:1000, :);
Ym = P(201:1100, :) * diag ([1, 1, -1]) * rotation ([1; 2; 3], 40)';
[Tm1, YTm1] = register_points (Xm, Ym, "reflection", true);
[Tm, YTm, im] = register_points (Xm, Ym, "reflection", true, "starts", 24);
expect_true (rms (YTm1, P(201:1100, :)) > 0.1, "mirror: a single start, started as a rotation, stays one");
expect_true (det (Tm.R) < 0 && rms (YTm, P(201:1100, :)) < 1e-6, "mirror: the mirrored starts find it");
expect_true (size (im.starts.rotations, 3) == 48 && im.starts.chosen > 24, "mirror: 24 starts and their mirrors");
[~, ~, ig] = register_points (Xm, Ym, "starts", cat (3, eye (3), rotation ([0; 0; 1], 90)));
expect_equal (size (ig.starts.L), [2, 1], "starts given as rotations");

% The degenerate inputs: coordinates whose squares overflow or underflow give the registration of
% the same sets in other units; a far fixed point with w = 0 is taken by its nearest moving point;
% a rank of M - 1 beyond the formed-kernel size.
[T1, YT1, i1] = register_points (Xs, Ys);
for f = [1e160, 1e-200]
  [Tf, YTf, inf_] = register_points (f * Xs, f * Ys);
  expect_near (YTf / f, YT1, 1e-9, sprintf ("coordinates of %g: the same registration", f));
  expect_equal (inf_.iterations, i1.iterations, sprintf ("coordinates of %g: the same iterations", f));
end
tight = {"normalize", false, "tolerance", 1e-12};
[Tf, YTf] = register_points (1e-200 * Xs, 1e-200 * Ys, tight{:});
[Tu, YTu] = register_points (Xs, Ys, tight{:});
expect_near (YTf * 1e200, YTu, 1e-5, "coordinates of 1e-200, not normalised: the same registration");
for engine = {"direct", "auto"}
  Xfar = [Xs; 40, 40, 40];
  [~, YTfar, ifar] = register_points (Xfar, Ys, "outliers", 0, "engine", engine{1});
  expect_true (all (isfinite (ifar.history.L)) && ifar.converged, ["w = 0, a far fixed point: finite, converged, " engine{1}]);
end
% A rank of M - 1 with M beyond the size up to which the kernel is formed for its eigenvectors.
rand ("seed", 41);
Yk = rand (2001, 2);
[Tk, ~, ik] = register_points (Yk + 0.01, Yk, "method", "nonrigid", "rank", 2000, "maxIterations", 2);
expect_equal ({size(Tk.W), ik.iterations}, {[2001, 2], 2}, "rank M - 1, M = 2001: registered");
