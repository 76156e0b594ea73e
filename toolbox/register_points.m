function [T, YT, info] = register_points(X, Y, varargin)
%REGISTER_POINTS  Register two point sets by Coherent Point Drift: rigid, affine or nonrigid.
%   [T, YT, info] = register_points(X, Y)
%   [T, YT, info] = register_points(X, Y, Name, Value, ...)
%
%   Moves the points Y onto the points X. T is the transformation as WARP_POINTS reads it:
%   warp_points(Y, T) gives YT, and warp_points(Z, T) carries any other points Z of Y's space along.
%
%   Example:
%     X = rand(500, 3);
%     c = cosd(30); s = sind(30);
%     Y = (X - [0.2 0.1 0]) * [c -s 0; s c 0; 0 0 1] / 1.5;   % X rotated, shrunk and shifted
%     [T, YT] = register_points(X, Y);
%     max(abs(YT(:) - X(:)))                                  % about 1e-7
%     T2 = register_points(X, Y, 'method', 'nonrigid', 'beta', 2, 'lambda', 3, 'rank', 50);
%
%   Inputs:
%     X   N-by-D fixed points, one per row (real, finite; single, integer classes are converted)
%     Y   M-by-D moving points, the same D columns
%
%   Outputs:
%     T     a structure for WARP_POINTS, in the caller's coordinates:
%             "rigid":    method, s, R, t with warp_points(Z, T) = s * Z * R + t'; R is the
%                         transpose of the rotation of T(y) = s * Rot * y + t
%             "affine":   method, s = 1, R, t: warp_points(Z, T) = Z * R + t', R = B' of T(y) = B*y + t
%             "nonrigid": method, Y, beta, W, Yorig, normal (xd, yd, xscale, yscale), s, t: the
%                         Gaussian radial basis map of the registration, centres Yorig = Y
%     YT    M-by-D registered moving points, warp_points(Y, T)
%     info  a structure:
%             iterations  the number of iterations (each an E-step, then an M-step unless the
%                         E-step showed convergence)
%             sigma2      the final variance, in the caller's units (X's)
%             L           the negative log-likelihood of the last E-step (of the problem as it is
%                         registered: in normalised coordinates when normalize is true; nonrigid
%                         adds lambda/2 * trace(W' * G * W))
%             converged   true when the relative change of L fell below the tolerance (or the
%                         variance reached its floor, a fit exact to rounding)
%             history     L, sigma2 (caller's units) and engine of every iteration, as columns
%             engine      the engine that computed the E-steps; with "auto" the engines used, in
%                         the order of first use, for example "fgt, cut"
%             seconds     the time taken
%             match       M-by-1, with 'correspondence', true: the row of X most probably matched
%                         to each row of YT (MIXTURE_BESTMATCH)
%
%   Options (names and text values case-insensitive):
%     method          "rigid" (default), "affine" or "nonrigid"
%     outliers        the weight w of the uniform outlier component, 0 <= w < 1; default 0.1
%     maxIterations   at most this many iterations; default 150
%     tolerance       stop when |L - L_previous| < tolerance * |L|; default 1e-6
%     normalize       register in zero-mean, unit-scale coordinates and map the result back;
%                     default true (rigid without scale uses one scale for both sets)
%     scale           rigid: estimate the scale s (default true); false keeps s = 1
%     reflection      rigid: allow a reflection (default false, a proper rotation)
%     beta, lambda    nonrigid: the width of the Gaussian kernel and the weight of the smoothness
%                     term, in normalised units when normalize is true; defaults 2 and 3
%     rank            nonrigid: 0 (default) solves with the full M-by-M kernel (memory and time
%                     grow as M^2 and M^3: for M up to a few thousand); k > 0 uses the k leading
%                     eigenvectors of the kernel, found without forming it (products through the
%                     fast Gauss transform) when M is large, and solves in O(M k^2)
%     sigma2          the starting variance, in X's units; default (or []) the mean squared
%                     distance of all pairs of X and Y divided by D
%     engine          what computes the E-steps:
%                       "direct"  MIXTURE_ESTEP, exact
%                       "cut"     MIXTURE_ESTEP_CUT on blocks of X, each against the moving
%                                 points within reach, with a cut-off small enough that the
%                                 dropped kernel mass changes no sum beyond the accuracy below
%                       "fgt"     the sums through GAUSS_EXPAND and GAUSS_EVALUATE, with clusters,
%                                 order and cut-off chosen from a bound of the truncation error;
%                                 rows of X the bound cannot serve go to "cut"
%                       "auto"    (default) at every iteration the engine of lowest modelled cost
%                     "cut" and "fgt" keep every posterior sum within a relative accuracy that
%                     starts at 1e-3 and tightens to tolerance/10 as the registration converges,
%                     so that their result lies within the tolerance of "direct"
%     verbose         print one line per iteration (iteration, L, relative change of L, sigma2,
%                     engine); default false
%     correspondence  also return info.match; default false
%   Options that do not apply to the method (beta with "rigid", scale with "nonrigid") are
%   accepted and ignored.
%
%   The verbose line reads, for example,
%     "register_points:   12  L -1234.56789  change 3.21e-05  sigma2 0.000412  cut"
%   (L with 9 significant digits, the change with 3, "-" in the first iteration, sigma2 with 3).
%
%   Errors (error identifiers quor:register_points:<argument>):
%     "usage: [T, YT, info] = register_points(X, Y, Name, Value, ...)"   fewer than two inputs
%     "X must be a numeric matrix, one point per row (not a cell)" and likewise "... real, not
%      complex", "... full, not sparse", "... a matrix of two dimensions", "X must hold no NaN or
%      Inf", "X has no columns" (also for Y)
%     "Y must have the D = 3 columns of X, not 2"
%     "X holds 2 points; rigid registration in 3 dimensions needs at least 3" (also Y; rigid
%      and nonrigid need max(2, D) points, affine D + 1)
%     "X has no extent: all its points coincide" (also Y)
%     "Y spans fewer than 3 dimensions: an affine map is not determined"
%     "options come in name-value pairs", "option names must be text (option 1 is a double)",
%     "unknown option "name"; the options are method, outliers, ..."   (identifier ...:options)
%     "method must be "rigid", "affine" or "nonrigid""
%     "outliers (the weight w) must be a real scalar with 0 <= w < 1"
%     "maxIterations must be a whole number >= 0"
%     "tolerance must be a positive real scalar", and so "beta", "lambda", "sigma2" (which also
%      takes [] for its default)
%     "rank must be a whole number from 0 to M = 50"
%     "engine must be "auto", "direct", "cut" or "fgt""
%     "normalize must be true or false", and so "scale", "reflection", "verbose",
%      "correspondence"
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
  opts = parse_register_options(varargin, M);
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
      error(['quor:register_points:' names{i}], '%s holds %d points; %s registration in %d dimensions needs at least %d', ...
            names{i}, counts(i), opts.method, D, needed);
    end
    if all(all(sets{i} == sets{i}(1, :)))
      error(['quor:register_points:' names{i}], '%s has no extent: all its points coincide', names{i});
    end
  end
  if strcmp(opts.method, 'affine') && rank(Y - mean(Y, 1)) < D
    error('quor:register_points:Y', 'Y spans fewer than %d dimensions: an affine map is not determined', D);
  end

  % Normalisation: both sets to zero mean and unit root-mean-square radius. A rigid registration
  % without scale keeps one scale for both, so that s = 1 stays s = 1.
  xd = zeros(1, D);
  yd = zeros(1, D);
  xscale = 1;
  yscale = 1;
  if opts.normalize
    xd = mean(X, 1);
    yd = mean(Y, 1);
    xscale = sqrt(sum(sum((X - xd) .^ 2)) / N);
    yscale = sqrt(sum(sum((Y - yd) .^ 2)) / M);
    if strcmp(opts.method, 'rigid') && ~opts.scale
      yscale = xscale;
    end
  end
  Xn = (X - xd) / xscale;
  Yn = (Y - yd) / yscale;

  % The variance from the data: the mean of |x - y|^2 over all pairs, divided by D, from the sums
  % about each set's mean (no pairs formed, no cancellation).
  mx = mean(Xn, 1);
  my = mean(Yn, 1);
  data_sigma2 = (sum(sum((Xn - mx) .^ 2)) / N + sum(sum((Yn - my) .^ 2)) / M + sum((mx - my) .^ 2)) / D;
  if isempty(opts.sigma2)
    sigma2 = data_sigma2;
  else
    sigma2 = opts.sigma2 / xscale ^ 2;
  end
  % Below this the fit is exact to rounding; the variance stays there.
  sigma2_floor = 1e-12 * data_sigma2;

  w = opts.outliers;
  state = estep_state(Xn, opts.engine, opts.tolerance);
  model = transform_model(opts, Xn, Yn);

  history_L = zeros(0, 1);
  history_sigma2 = zeros(0, 1);
  history_engine = cell(0, 1);
  TY = Yn;
  L_previous = NaN;
  step = Inf;
  converged = false;
  iteration = 0;
  while iteration < opts.maxIterations
    iteration = iteration + 1;
    [E, used, state, delta] = estep(Xn, TY, Yn, sigma2, w, step, state, model);
    L = E.L + transform_penalty(model, TY, Yn);
    change = abs(L - L_previous) / abs(L);
    if change < opts.tolerance && delta > opts.tolerance / 10
      % An approximate E-step finds convergence: confirm it with one as accurate as the tolerance.
      [E, used, state] = estep(Xn, TY, Yn, sigma2, w, 0, state, model);
      L = E.L + transform_penalty(model, TY, Yn);
      change = abs(L - L_previous) / abs(L);
    end
    history_L(end + 1, 1) = L; %#ok<AGROW>
    history_sigma2(end + 1, 1) = sigma2 * xscale ^ 2; %#ok<AGROW>
    history_engine{end + 1, 1} = used; %#ok<AGROW>
    change_text = sprintf('%.3g', change);
    if iteration == 1
      change_text = '-';
    end
    if opts.verbose
      fprintf('register_points: %4d  L %.9g  change %s  sigma2 %.3g  %s\n', iteration, L, change_text, ...
              sigma2 * xscale ^ 2, used);
    end
    if change < opts.tolerance
      converged = true;
      break;
    end
    L_previous = L;
    if isempty(E.moments)
      Np = sum(E.P1);
    else
      Np = E.moments.n0;
    end
    if ~(Np > 0) || ~isfinite(Np)
      break;   % no moving point explains any fixed point: nothing to fit
    end
    previous = TY;
    [model, TY, sigma2] = transform_mstep(model, Xn, Yn, E, sigma2);
    sigma2 = max(sigma2, sigma2_floor);
    % How far the moving points went, against their spread: the accuracy the next E-step needs.
    step = sqrt(sum(sum((TY - previous) .^ 2)) / sum(sum((TY - mean(TY, 1)) .^ 2)));
  end

  T = transform_result(model, Y, Yn, xd, yd, xscale, yscale);
  YT = warp_points(Y, T);
  engines = unique(history_engine, 'stable');
  info = struct('iterations', iteration, 'sigma2', sigma2 * xscale ^ 2, 'L', L_previous, ...
                'converged', converged, ...
                'history', struct('L', history_L, 'sigma2', history_sigma2, 'engine', {history_engine}), ...
                'engine', strjoin(engines', ', '), 'seconds', 0);
  if ~isempty(history_L)
    info.L = history_L(end);
  end
  if opts.correspondence
    info.match = mixture_bestmatch(Xn, (YT - xd) / xscale, sigma2, w);
  end
  info.seconds = toc(started);
end
