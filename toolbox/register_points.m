function [T, YT, info] = register_points(X, Y, varargin)
%REGISTER_POINTS  Register two point sets by Coherent Point Drift: rigid, affine or nonrigid.
%   [T, YT, info] = register_points(X, Y)
%   [T, YT, info] = register_points(X, Y, Name, Value, ...)
%
%   Example:
%     X = rand(500, 3);
%     c = cosd(30); s = sind(30);
%     Y = (X - [0.2 0.1 0]) * [c -s 0; s c 0; 0 0 1] / 1.5;   % X rotated, shrunk and shifted
%     [T, YT] = register_points(X, Y);
%     max(abs(YT(:) - X(:)))                                  % rounding: an exact fit
%     T2 = register_points(X, Y, 'method', 'nonrigid', 'beta', 2, 'lambda', 3, 'rank', 50);
%
%   Moves the points Y onto the points X. T is the transformation as WARP_POINTS reads it:
%   warp_points(Y, T) gives YT, and warp_points(Z, T) carries any other points Z of Y's space along.
%
%   The model (Myronenko and Song, IEEE TPAMI 2010): the moved points T(Y) are the centroids of a
%   Gaussian mixture with one variance sigma2 and a uniform component of weight w, X its data; EM
%   alternates the posterior sums of that mixture (E-step) and the transformation and variance that
%   maximise their likelihood (M-step, in closed form). By default every second EM step is followed
%   by a squared extrapolation of the last three (SQUAREM, Varadhan and Roland 2008), kept only
%   when its L is no worse than the plain step's: the same optimum in two to four times fewer
%   E-steps where EM creeps. A registration that ends without converging says so (warning
%   quor:register_points:notConverged); info.fit tells a right registration from a wrong minimum,
%   and 'starts' searches starting rotations for shapes turned far (rigid).
%
%   Inputs:
%     X   N-by-D fixed points, one per row: real and finite (single and integer classes are
%         converted to double)
%     Y   M-by-D moving points, the same D columns
%
%   Outputs:
%     T     a structure for WARP_POINTS, in the caller's coordinates:
%             "rigid":    method, s, R, t with warp_points(Z, T) = s * Z * R + t'; R is the
%                         transpose of the rotation Rot of T(y) = s * Rot * y + t
%             "affine":   method, s = 1, R, t: warp_points(Z, T) = Z * R + t', R = B' for
%                         T(y) = B * y + t
%             "nonrigid": method, Y (the normalised moving points), beta, W, Yorig = Y, normal (xd,
%                         yd, xscale, yscale), s = 1 and t = 0: T(y) = y + sum over k of
%                         exp(-|y - Y(k,:)|^2 / (2*beta^2)) * W(k,:) in normalised coordinates
%     YT    M-by-D registered moving points, warp_points(Y, T) (for a nonrigid T of more than 5000
%           centres by the threaded Gauss transform, within 1e-10 of it in normalised units)
%     info  a structure:
%             iterations  the E-steps run (those of rejected extrapolations included)
%             sigma2      the variance that goes with T, in the caller's units (X's)
%             L           the negative log-likelihood of the last E-step, of the problem as it is
%                         registered (in normalised coordinates when normalize is true; nonrigid
%                         adds lambda/2 * trace(W' * G * W))
%             converged   true when the stop below held (or an exact fit reached the floor of sigma2)
%             stop        why the loop ended: "converged"; "maxIterations"; "variance floor" (sigma2
%                         down to 1e-12 of the data's own, 1e-8 for "nonrigid": an exact fit);
%                         "no match" (no moving point explains any fixed point: every posterior
%                         went to the outliers); "not finite" (an E-step gave a likelihood that is
%                         not finite: T is then the last one with a finite one)
%             history     a structure of columns, one row per E-step: L, sigma2 (caller's units),
%                         engine (a cell array: what computed that E-step) and step ("em", a plain
%                         step; "extrapolated", one kept; "rejected", one tried and dropped, which
%                         the path skips)
%             engine      the engines that computed the E-steps, in the order of first use, joined
%                         by ", " (for example "fgt, cut")
%             seconds     the time taken
%             fit         how well the registration fits (see below): explained, sigma2, spacing,
%                         ratio
%             rank        "nonrigid": the rank of the kernel used (M for the full kernel)
%             starts      with starts: rotations (D-by-D-by-K, as tried: with reflection also
%                         their mirror images), L (the L each start reached on the subsets, see
%                         below), finished (the starts finished on the whole sets), finished_L
%                         (their L) and chosen (the start of the registration returned)
%             match       with 'correspondence', true: M-by-1, the row of X most probably matched to
%                         each moving point (MIXTURE_BESTMATCH on the registered sets; one pass over
%                         all pairs)
%
%   The stop. A run has converged when, at two points of its path in a row, the relative change of
%   L (against |L|, at least N) was below the tolerance, and the moving points and sigma2 moved
%   less than sqrt(tolerance) in their last plain step and are expected to move less than that to
%   their limit: the moving points' move is measured against sigma (the root-mean-square move of
%   the points over sigma, sigma2 by the change of its logarithm), and what is still to come is the
%   last move times r/(1 - r), r the largest ratio of two plain steps in a row of the last 20
%   E-steps (on a plateau EM creeps at r near 1, and L barely changes while the points still
%   drift). A move below the tolerance itself is rounding, whatever r.
%
%   The fit, info.fit, from the last E-step:
%     explained  the share of the fixed points the moving points explain (the mean over X of the
%                posterior that a fixed point belongs to a moving point and not to the outliers)
%     sigma2     the variance of the fit, in X's units
%     spacing    the variance the data's own spacing allows: the squared distance from a registered
%                moving point to its nearest fixed point, divided by D, averaged over the nine
%                tenths of the moving points nearest the fixed ones (at least the floor of
%                sigma2, so that an exact fit has a ratio of 1)
%     ratio      sigma2 / spacing
%   A right registration puts most moving points next to a fixed point, and its variance is about
%   what the spacing of the points allows: a ratio of 1 to 2.5 on scans with noise, clutter and
%   missing parts,
%   and explained about the share of X that Y covers when X holds more (0.8 for a scan of which Y
%   covers 80 %). A wrong minimum leaves the variance to absorb the misfit, while the spacing
%   stays that of the part that fits: a ratio of 4 and more (scans locked at 150 to 180 degrees
%   from their pose: 4.2 to 26), and explained near 1, the Gaussians stretched over everything. So does an outlier weight w far below the share of clutter in X, which the
%   variance then absorbs too (30 % clutter at w = 0.1: ratio 70 to 100). A ratio above 3 means the
%   registration, or its w, is not to be trusted.
%
%   Options (names and text values in any case):
%     method          "rigid" (default), "affine" or "nonrigid"
%     outliers        the weight w of the uniform component, 0 <= w < 1; default 0.1
%     maxIterations   at most this many E-steps, a whole number (Inf allowed); default 1000
%     tolerance       of the stop (above); default 1e-6
%     normalize       register in zero-mean, unit-scale coordinates (each set by its own root-mean-
%                     square radius; rigid without scale by the fixed set's for both) and map the
%                     result back; default true. Coordinates whose squares would overflow or
%                     underflow (beyond 2^500 or below 2^-500) are brought near 1 by a power of two
%                     either way.
%     scale           rigid: estimate the scale s (default true); false keeps s = 1
%     reflection      rigid: allow a reflection (default false: a proper rotation). From a
%                     rotation, EM stays one: with starts, mirrored starts are tried too.
%     starts          rigid: the starting rotations, a whole number K (default 1: the identity) or
%                     a D-by-D-by-K array of rotations. A number spreads K rotations evenly over all
%                     rotations: in 2-D the turns by 360/K degrees; in 3-D for K = 24 (or 12) the
%                     rotations of the cube (of the tetrahedron), none farther than 63 (90) degrees
%                     from any rotation, and a super-Fibonacci spiral otherwise. Each start turns Y
%                     about its centroid onto X's; with reflection, every start is also tried
%                     mirrored. All run 20 iterations on subsets of both sets (300 points each,
%                     at even strides); the 6 best by L, whose registrations end apart (10 degrees
%                     or 10 % of scale), go on to the end there (tolerance 1e-4); the 2 best of
%                     those are finished on the whole sets, and the one of lower L is returned.
%                     K = 24 costs about 2 to 5 single registrations; it recovers scans turned by
%                     any angle that a single start (about 90 degrees at most) cannot.
%     beta, lambda    nonrigid: the width of the Gaussian kernel and the weight of the smoothness
%                     term, in normalised units when normalize is true; defaults 2 and 3
%     rank            nonrigid: "auto" (default): the leading eigenvectors of the kernel down to
%                     1e-8 of the largest eigenvalue, found without forming the kernel when M >
%                     2000, so that the registration costs O(M k^2) per iteration; the full kernel
%                     when that keeps more than half of them (small M); at most 512 of them when M
%                     > 4000 (a beta far below the sets' spread would need more). A deformation along an
%                     eigenvector of eigenvalue l costs lambda/(2 l) of smoothness per unit of its
%                     square: those dropped are all but forbidden. k > 0 fixes the rank; 0 (or M)
%                     solves with the full M-by-M kernel (memory as M^2, time as M^3 per
%                     iteration: for M up to a few thousand)
%     sigma2          the starting variance, in X's units; default (or []) from the sets as they
%                     are registered (normalised when normalize is true): the mean squared
%                     distance of all pairs of the normalised X and Y divided by D, times xscale^2
%                     in X's units
%     engine          what computes the E-steps (default "auto"; see below)
%     threads         the threads the E-steps and the kernel's eigenvectors may use, a whole
%                     number (default []: every core the machine has); the result is the same for
%                     any number
%     accelerate      extrapolate EM (default true); false runs plain EM
%     verbose         print one line per E-step and why the loop ended; default false
%     correspondence  also return info.match; default false
%   Options that do not apply to the method (beta for "rigid", scale for "nonrigid") are accepted
%   and ignored.
%
%   Engines:
%     "auto"    (default) the compiled engine on `threads` threads, each E-step by whichever of
%               its two ways a model of their work (counts of pairs and terms, not the clock, so
%               that the result does not depend on the machine's load) finds cheaper: the Gauss
%               transforms while the kernel is wide against the sets, the cut-off sums as it
%               narrows (always the sums below 1e7 pairs).
%     "cut"     the compiled engine's sums over the pairs that matter: for every fixed point, the
%               moving points within the reach beyond which the kernel mass left out is provably
%               below the accuracy (below) of its denominator.
%     "fgt"     the compiled engine's Gauss transforms (Taylor expansions about cluster centres,
%               with a proven bound of their error, or a cut-off where cheaper): for "rigid" and
%               "affine" from Y to X, giving the posterior moments their M-steps need; for
%               "nonrigid" the denominators from Y, then P1 and PX from transforms of X weighted by
%               them. A fixed point whose denominator the bound cannot resolve to the accuracy is
%               summed by "cut".
%     "direct"  MIXTURE_ESTEP: the exact sums over all pairs, on one thread (the reference).
%   The compiled engine gives the same bits on any number of threads; its exponential is within
%   1 unit in the last place, and its sums over all pairs lie within 1e-13 (relative) of
%   MIXTURE_ESTEP's. "cut" and "fgt" keep every denominator within a relative accuracy of a tenth
%   of the last move of the moving points (against their spread), at most 1e-2 and at least
%   tolerance^2; a stop is confirmed by an E-step at that last accuracy, so that their result lies
%   within the tolerance of "direct". A row far from every moving point (its kernel values all
%   underflow) is taken by the outlier when w > 0 and by its nearest moving points when w = 0, in
%   every engine (MIXTURE_ESTEP alone would give NaN).
%
%   The verbose line of each E-step reads, for example,
%     "register_points:   12  L -1234.56789  change 3.21e-05  sigma2 0.000412  cut"
%   with L to 9 significant digits, its relative change from the last point of the path to 3 ("-"
%   for the first), sigma2 (caller's units) to 3, the engine of the E-step, and "  extrapolated"
%   or "  rejected" after an extrapolated one. The last line says why the loop ended, as the
%   warning does, for example "register_points: converged after 40 iterations".
%
%   Warning quor:register_points:notConverged, when the loop ends before converging:
%     "register_points: stopped at maxIterations = 1000 before converging: the moving points moved
%     2.3e-05 of the fixed set's spread in the last step (0.0041 expected to follow)"
%     "register_points: no moving point explains any fixed point at sigma2 = 1e-300 (iteration 1):
%     the sets are too far apart for that variance; the transformation is the last one fitted"
%     "register_points: the E-step of iteration 1 gave a likelihood that is not finite; the
%     transformation is the last one with a finite one"
%
%   Errors, with the identifier quor:register_points:<argument> (usage, X, Y, options or the
%   option's name):
%     "usage: [T, YT, info] = register_points(X, Y, Name, Value, ...)"   fewer than two inputs
%     "X must be a numeric matrix, one point per row (not a cell)", "X must be real, not complex",
%     "X must be full, not sparse", "X must be a matrix of two dimensions, one point per row",
%     "X must hold no NaN or Inf", "X has no columns" (and the same for Y)
%     "Y must have the D = 3 columns of X, not 2"
%     "X holds 2 points; rigid registration in 3 dimensions needs at least 3" (also for Y, and "1
%     point"; rigid and nonrigid need max(2, D) points, affine D + 1)
%     "X has no extent: all its points coincide" (also for Y)
%     "Y spans fewer than 3 dimensions: an affine map is not determined"
%     "options come in name-value pairs: register_points(X, Y, 'method', 'affine', ...)",
%     "option names must be text (option 1 is a double)",
%     "unknown option "speed"; the options are method, outliers, maxIterations, tolerance,
%     normalize, scale, reflection, beta, lambda, rank, sigma2, engine, verbose, correspondence,
%     starts, accelerate, threads"
%     "method must be "rigid", "affine" or "nonrigid"",
%     "engine must be "auto", "direct", "cut" or "fgt""
%     "outliers (the weight w) must be a real scalar with 0 <= w < 1"
%     "maxIterations must be a whole number >= 0"
%     "tolerance must be a positive real scalar" (and the same for beta and lambda)
%     "sigma2 must be a positive real scalar (or [] for the default from the data)"
%     "rank must be "auto" or a whole number from 0 to M = 50"
%     "threads must be a whole number >= 1 (or [] for every core)"
%     "starts must be a whole number >= 1 or a 3-by-3-by-K array of rotations",
%     "starts(:, :, 2) is not a rotation: its columns are not orthonormal",
%     "starts(:, :, 2) is a reflection: reflection must be true to start from one",
%     "starts as a number needs D = 2 or 3 (D is 4): give the starting rotations as a 4-by-4-by-K
%     array"
%     "normalize must be true or false" (and the same for scale, reflection, verbose,
%     correspondence and accelerate)
%
%   See also WARP_POINTS, MIXTURE_ESTEP, MIXTURE_ESTEP_CUT, MIXTURE_BESTMATCH, GAUSS_EXPAND.

  started = tic;
  if nargin < 2
    error('quor:register_points:usage', 'usage: [T, YT, info] = register_points(X, Y, Name, Value, ...)');
  end
  X = check_point_set(X, 'X');
  Y = check_point_set(Y, 'Y');
  [N, D] = size(X);
  M = size(Y, 1);
  if size(Y, 2) ~= D
    error('quor:register_points:Y', 'Y must have the D = %d columns of X, not %d', D, size(Y, 2));
  end
  opts = check_options(varargin, M, D);
  if isempty(opts.threads)
    opts.threads = reg_engine('threads');
  end
  switch opts.method
    case 'affine'
      needed = D + 1;
    otherwise
      needed = max(2, D);
  end
  names = {'X', 'Y'};
  counts = [N, M];
  sets = {X, Y};
  for i = 1:2
    if counts(i) < needed
      error(['quor:register_points:' names{i}], '%s holds %s; %s registration in %d dimensions needs at least %d', ...
            names{i}, count_text(counts(i)), opts.method, D, needed);
    end
    if all(all(sets{i} == sets{i}(1, :)))
      error(['quor:register_points:' names{i}], '%s has no extent: all its points coincide', names{i});
    end
  end
  if strcmp(opts.method, 'affine') && rank(Y - mean(Y, 1)) < D
    error('quor:register_points:Y', 'Y spans fewer than %d dimensions: an affine map is not determined', D);
  end

  [Xn, Yn, frame] = frame_normalise(X, Y, opts);
  % The variance from the data: the mean of |x - y|^2 over all pairs of the sets as registered
  % (normalised), divided by D, from the sums about each set's mean (no pairs formed).
  mx = mean(Xn, 1);
  my = mean(Yn, 1);
  spread = sqrt(sum(sum((Xn - mx) .^ 2)) / N);
  data_sigma2 = (spread ^ 2 + sum(sum((Yn - my) .^ 2)) / M + sum((mx - my) .^ 2)) / D;
  if isempty(opts.sigma2)
    sigma2 = data_sigma2;
  else
    sigma2 = opts.sigma2 / frame.xscale ^ 2;
  end
  % Below this the fit is exact to rounding; the variance stays there. The nonrigid M-step solves
  % with lambda * sigma2 on the diagonal of the kernel, which loses its digits first: its floor is
  % higher (sigma 1e-4 of the data's).
  floor_share = 1e-12;
  if strcmp(opts.method, 'nonrigid')
    floor_share = 1e-8;
  end
  limits = struct('floor', floor_share * data_sigma2, 'spread', spread, 'units', frame.xscale ^ 2);

  model = transform_model(opts, Xn, Yn);
  theta = struct('model', model, 'TY', Yn, 'sigma2', sigma2);
  starts = [];
  if strcmp(opts.method, 'rigid') && ~(isscalar(opts.starts) && opts.starts == 1)
    [run, starts] = starts_search(Xn, Yn, theta, opts, limits);
  else
    run = em_run(Xn, Yn, theta, opts, estep_state(Xn, opts), limits);
  end

  T = transform_result(run.theta.model, Y, Yn, frame.xd, frame.yd, frame.xscale, frame.yscale);
  YT = transform_apply(Y, T, opts.threads);
  info = struct('iterations', run.iterations, 'sigma2', run.theta.sigma2 * limits.units, ...
                'L', run.L, 'converged', run.converged, 'stop', run.stop, ...
                'history', run.history, ...
                'engine', strjoin(unique(run.history.engine, 'stable')', ', '), 'seconds', 0);
  info.fit = struct('explained', NaN, 'sigma2', NaN, 'spacing', NaN, 'ratio', NaN);
  if ~isempty(run.E)
    info.fit = em_fit(Xn, run.theta.TY, run.E, run.theta.sigma2, limits.floor, limits.units);
  end
  if strcmp(opts.method, 'nonrigid')
    info.rank = size(run.theta.model.Q, 2);
    if isempty(run.theta.model.Q)
      info.rank = M;
    end
  end
  if ~isempty(starts)
    info.starts = starts;
  end
  if opts.correspondence
    info.match = mixture_bestmatch(Xn, run.theta.TY, run.theta.sigma2, opts.outliers);
  end
  em_report(run, opts, limits);
  info.seconds = toc(started);
end

% "1 point", "2 points".
function text = count_text(n)
  if n == 1
    text = '1 point';
  else
    text = sprintf('%d points', n);
  end
end
