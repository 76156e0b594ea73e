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
%   maximise their likelihood (M-step, in closed form).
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
%     YT    M-by-D registered moving points, warp_points(Y, T)
%     info  a structure:
%             iterations  the iterations run: each an E-step, then an M-step unless the E-step found
%                         convergence
%             sigma2      the variance that goes with T, in the caller's units (X's)
%             L           the negative log-likelihood of the last E-step, of the problem as it is
%                         registered (in normalised coordinates when normalize is true; nonrigid
%                         adds lambda/2 * trace(W' * G * W))
%             converged   true when the relative change of L fell below the tolerance
%             history     a structure of columns, one row per iteration: L, sigma2 (caller's
%                         units) and engine (a cell array: what computed that E-step)
%             engine      the engines that computed the E-steps, in the order of first use, joined
%                         by ", " (for example "fgt, cut")
%             seconds     the time taken
%             match       with 'correspondence', true: M-by-1, the row of X most probably matched to
%                         each moving point (MIXTURE_BESTMATCH on the registered sets; one pass over
%                         all pairs)
%
%   Options (names and text values in any case):
%     method          "rigid" (default), "affine" or "nonrigid"
%     outliers        the weight w of the uniform component, 0 <= w < 1; default 0.1
%     maxIterations   at most this many iterations, a whole number (Inf allowed); default 150
%     tolerance       converged when |L - L_previous| < tolerance * |L|; default 1e-6
%     normalize       register in zero-mean, unit-scale coordinates (each set by its own root-mean-
%                     square radius; rigid without scale by the fixed set's for both) and map the
%                     result back; default true
%     scale           rigid: estimate the scale s (default true); false keeps s = 1
%     reflection      rigid: allow a reflection (default false: a proper rotation)
%     beta, lambda    nonrigid: the width of the Gaussian kernel and the weight of the smoothness
%                     term, in normalised units when normalize is true; defaults 2 and 3
%     rank            nonrigid: 0 (default) solves with the full M-by-M kernel (memory as M^2, time
%                     as M^3 per iteration: for M up to a few thousand); k > 0 with the k leading
%                     eigenvectors of the kernel, found without forming it when M > 2000 (products
%                     through the fast Gauss transform), in O(M k^2) per iteration
%     sigma2          the starting variance, in X's units; default (or []) the mean squared
%                     distance of all pairs of X and Y divided by D
%     engine          what computes the E-steps (default "auto"; see below)
%     verbose         print one line per iteration; default false
%     correspondence  also return info.match; default false
%   Options that do not apply to the method (beta for "rigid", scale for "nonrigid") are accepted
%   and ignored.
%
%   Engines:
%     "direct"  MIXTURE_ESTEP: the exact sums over all pairs.
%     "cut"     MIXTURE_ESTEP_CUT on blocks of X, each block against the moving points within reach
%               of it, the cut-off small enough that the kernel mass it drops changes no
%               denominator by more than the accuracy below.
%     "fgt"     Gauss transforms (GAUSS_EXPAND, GAUSS_EVALUATE) with clusters, order and cut-off
%               chosen from a bound of their error, checked again for every fixed point; points
%               the bound cannot serve go to "cut". For "rigid" and "affine" the transforms run
%               from Y to X and give the posterior moments their M-steps need; for "nonrigid" the
%               denominators come from Y, then P1 and PX from transforms of X weighted by them.
%     "auto"    at every iteration the engine of lowest modelled cost for that sigma2 and those
%               sizes ("direct" up to 2e6 pairs): the Gauss transform while the kernel is wide,
%               the cut-off as it narrows.
%   "cut" and "fgt" keep every sum within a relative accuracy of a tenth of the last move of the
%   moving points (against their spread), at most 1e-2 and at least a tenth of the tolerance;
%   convergence is confirmed by an E-step at that last accuracy, so that their result lies within
%   the tolerance of "direct".
%
%   The verbose line of each iteration reads, for example,
%     "register_points:   12  L -1234.56789  change 3.21e-05  sigma2 0.000412  cut"
%   with L to 9 significant digits, its relative change to 3 ("-" in the first iteration), sigma2
%   (caller's units) to 3, and the engine of the E-step.
%
%   Errors, with the identifier quor:register_points:<argument> (usage, X, Y, options or the
%   option's name):
%     "usage: [T, YT, info] = register_points(X, Y, Name, Value, ...)"   fewer than two inputs
%     "X must be a numeric matrix, one point per row (not a cell)", "X must be real, not complex",
%     "X must be full, not sparse", "X must be a matrix of two dimensions, one point per row",
%     "X must hold no NaN or Inf", "X has no columns" (and the same for Y)
%     "Y must have the D = 3 columns of X, not 2"
%     "X holds 2 points; rigid registration in 3 dimensions needs at least 3" (also for Y; rigid
%     and nonrigid need max(2, D) points, affine D + 1)
%     "X has no extent: all its points coincide" (also for Y)
%     "Y spans fewer than 3 dimensions: an affine map is not determined"
%     "options come in name-value pairs: register_points(X, Y, 'method', 'affine', ...)",
%     "option names must be text (option 1 is a double)",
%     "unknown option "speed"; the options are method, outliers, maxIterations, tolerance,
%     normalize, scale, reflection, beta, lambda, rank, sigma2, engine, verbose, correspondence"
%     "method must be "rigid", "affine" or "nonrigid"",
%     "engine must be "auto", "direct", "cut" or "fgt""
%     "outliers (the weight w) must be a real scalar with 0 <= w < 1"
%     "maxIterations must be a whole number >= 0"
%     "tolerance must be a positive real scalar" (and the same for beta and lambda)
%     "sigma2 must be a positive real scalar (or [] for the default from the data)"
%     "rank must be a whole number from 0 to M = 50"
%     "normalize must be true or false" (and the same for scale, reflection, verbose and
%     correspondence)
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
  opts = parse_register_options(varargin, M, D);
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

  [Xn, Yn, frame] = register_frame(X, Y, opts);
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
  % Below this the fit is exact to rounding; the variance stays there.
  limits = struct('floor', 1e-12 * data_sigma2, 'spread', spread, 'units', frame.xscale ^ 2);

  model = transform_model(opts, Xn, Yn);
  theta = struct('model', model, 'TY', Yn, 'sigma2', sigma2);
  starts = [];
  if strcmp(opts.method, 'rigid') && ~(isscalar(opts.starts) && opts.starts == 1)
    [run, starts] = starts_search(Xn, Yn, theta, opts, limits);
  else
    run = em_run(Xn, Yn, theta, opts, estep_state(Xn, opts), limits);
  end

  T = transform_result(run.theta.model, Y, Yn, frame.xd, frame.yd, frame.xscale, frame.yscale);
  YT = warp_points(Y, T);
  info = struct('iterations', run.iterations, 'sigma2', run.theta.sigma2 * limits.units, ...
                'L', run.L, 'converged', run.converged, 'stop', run.stop, ...
                'history', run.history, ...
                'engine', strjoin(unique(run.history.engine, 'stable')', ', '), 'seconds', 0);
  if ~isempty(run.E)
    info.fit = fit_signal(Xn, run.theta.TY, run.E, run.theta.sigma2, limits.floor, limits.units);
  end
  if ~isempty(starts)
    info.starts = starts;
  end
  if opts.correspondence
    info.match = mixture_bestmatch(Xn, run.theta.TY, run.theta.sigma2, opts.outliers);
  end
  report_stop(run, opts, limits);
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
