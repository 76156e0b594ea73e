function run = em_run(X, Y, theta, opts, state, limits)
% The EM iterations of register_points from theta (its model, moved points TY and variance sigma2),
% in the registration's own coordinates. Each iteration is one E-step; its M-step gives the next
% point of plain EM. With opts.accelerate, every second plain step is followed by a squared
% extrapolation (SQUAREM, Varadhan and Roland 2008, scheme S3) of the last three points, which is
% kept only when its L is no worse than that of the plain step it would replace.
%
% The stop: the run has converged when, at two points in a row after three plain steps, the
% relative change of L was below the tolerance, the moving points moved less than sqrt(tolerance) *
% sigma in the last plain step and are expected to move less than that in all the steps to come
% (the last step times r/(1 - r), r the largest ratio of two plain steps in a row of the last 20
% iterations: EM creeps across a plateau at r near 1), and sigma2 moves as little. limits holds:
% floor (the variance below which the fit is exact to rounding), spread (the moving points' scale:
% the root-mean-square radius of the fixed points).
%
% run: theta (the last point evaluated on the path), E (its E-step), L, iterations, stop (why the
% loop ended: "converged", "maxIterations", "variance floor", "no match", "not finite"),
% converged, moved (the relative move of the last plain step, against the spread) and remaining
% (what is expected to follow), history (L, sigma2, engine and step per iteration), state.
  tol = opts.tolerance;
  N = size(X, 1);
  run = struct('theta', theta, 'E', [], 'L', NaN, 'iterations', 0, 'stop', 'maxIterations', ...
               'converged', false, 'moved', NaN, 'remaining', NaN, 'history', [], 'state', state);
  history = struct('L', zeros(0, 1), 'sigma2', zeros(0, 1), 'engine', {cell(0, 1)}, 'step', {cell(0, 1)});
  if opts.maxIterations == 0
    run.history = history;
    return;
  end
  [E, L, state, delta, history] = evaluate(X, Y, theta, Inf, 'em', state, history, opts, limits);
  print_line(history, opts, N);
  iterations = 1;
  L_previous = NaN;
  chain = {theta};    % the plain EM points that led to theta, oldest first (at most three)
  moves = NaN;        % the relative move of the plain step into theta (NaN when theta was not one)
  plain = 0;          % the plain steps in a row that led to theta
  ratios = NaN(20, 1);  % the ratios of two plain steps in a row, of the last 20 iterations
  holds = 0;          % how many points in a row met the stop
  alpha_max = 4;      % the longest extrapolation tried next
  wait = 0;           % plain steps to take before the next extrapolation
  backoff = 0;        % the wait after the last rejected one
  while true
    if ~isfinite(L)
      % Never handed on: the registration is the last point whose E-step was finite.
      run.stop = 'not finite';
      if exist('good', 'var')
        theta = good.theta;
        E = good.E;
        L = good.L;
      end
      break;
    end
    if ~(E.Np > 1e-9 * N)
      run.stop = 'no match';
      break;
    end
    good = struct('theta', theta, 'E', E, 'L', L);
    next = transform_step(theta, X, Y, E, limits.floor);
    [moved, sigma_change] = step_size(theta, next, limits.spread);
    % The ratio of the last two plain steps, kept for 20 iterations: the largest of them is the rate
    % of the slowest mode, which sets what remains (after an extrapolation the first steps are mostly
    % the fast modes it stirred up, which die at once and make the ratio small for a while). The stop
    % needs three plain steps in a row, so that one ratio at least comes from plain EM alone.
    ratios = [ratios(2:end); NaN];
    if isfinite(moves) && moves > 0 && plain >= 2
      ratios(end) = moved / moves;   % not the step out of an extrapolated point: its size is arbitrary
    end
    rate = max(ratios);
    known = plain >= 3;
    change = abs(L - L_previous) / max(abs(L), N);
    scale = sqrt(theta.sigma2) / limits.spread;
    near = stop_holds(change, moved, sigma_change, rate, tol, scale);
    settled = known && near;
    if settled && delta > tol / 10
      % An approximate E-step finds the end: confirm it with one as accurate as the tolerance.
      [E, L, state, delta] = evaluate(X, Y, theta, 0, '', state, [], opts, limits);
      history.L(end) = L;
      next = transform_step(theta, X, Y, E, limits.floor);
      [moved, sigma_change] = step_size(theta, next, limits.spread);
      change = abs(L - L_previous) / max(abs(L), N);
      near = stop_holds(change, moved, sigma_change, rate, tol, scale);
      settled = near;
    end
    remaining = moved * expected_factor(rate);
    % Near the end plain steps confirm it: no extrapolation while the stop holds, or would hold but
    % for the plain steps it needs.
    holds = settled * (holds + 1);
    run.moved = moved;
    run.remaining = remaining;
    if holds >= 2
      run.stop = 'converged';
      run.converged = true;
      break;
    end
    if theta.sigma2 <= limits.floor && next.sigma2 <= limits.floor
      % The fit is exact to rounding: nothing is left to estimate.
      run.stop = 'variance floor';
      run.converged = moved < sqrt(tol);
      break;
    end
    if iterations >= opts.maxIterations
      run.stop = 'maxIterations';
      break;
    end
    L_previous = L;
    if opts.accelerate && numel(chain) == 3 && wait == 0 && ~near
      % Up to two tries: the extrapolation, then half as far (towards theta2) if it did worse.
      limit = alpha_max;
      accepted = false;
      for try_ = 1:2
        [trial, alpha] = transform_extrapolate(chain, Y, limit);
        if isempty(trial) || iterations >= opts.maxIterations - 1
          break;
        end
        [Et, Lt, state, delta_t, history] = evaluate(X, Y, trial, moved, 'extrapolated', state, ...
                                                     history, opts, limits);
        iterations = iterations + 1;
        accepted = isfinite(Lt) && Lt <= L && Et.Np > 1e-9 * N;
        if accepted
          break;
        end
        history.step{end} = 'rejected';
        print_line(history, opts, N);
        limit = (abs(alpha) + 1) / 2;
      end
      if accepted
        print_line(history, opts, N);
        theta = trial;
        E = Et;
        L = Lt;
        delta = delta_t;
        chain = {theta};
        moves = NaN;
        plain = 0;
        if abs(alpha) >= alpha_max
          alpha_max = 4 * alpha_max;   % it went as far as it could: it may go further next time
        end
        backoff = 0;
        continue;
      end
      if ~isempty(trial)
        % Rejected twice: back on the plain path, a shorter reach, and each rejection in a row
        % waits twice as long before the next try.
        backoff = max(1, 2 * backoff);
        wait = backoff;
        alpha_max = max(4, alpha_max / 4);
      end
      chain = chain(end);
    end
    [E, L, state, delta, history] = evaluate(X, Y, next, moved, 'em', state, history, opts, limits);
    print_line(history, opts, N);
    iterations = iterations + 1;
    theta = next;
    chain = [chain(max(1, end - 1):end), {theta}];
    moves = moved;
    plain = plain + 1;
    wait = max(0, wait - 1);
  end
  run.theta = theta;
  run.E = E;
  run.L = L;
  run.iterations = iterations;
  run.history = history;
  run.state = state;
end

% How far the plain step from theta to next moves the moving points (root-mean-square, against the
% spread) and sigma2 (the change of its logarithm).
function [moved, sigma_change] = step_size(theta, next, spread)
  moved = sqrt(sum(sum((next.TY - theta.TY) .^ 2)) / size(theta.TY, 1)) / spread;
  sigma_change = abs(log(next.sigma2 / theta.sigma2));
end

% The stop at one point: L changed by less than the tolerance, and the moving points (their move
% against the spread, scale = sigma against it) and sigma2 (the change of its logarithm) moved less
% than sqrt(tolerance) and are expected to move less than that to their limit, at the rate of the
% slowest mode; a move below the tolerance itself is rounding, whatever its ratio.
function yes = stop_holds(change, moved, sigma_change, rate, tol, scale)
  f = expected_factor(rate);
  yes = change < tol ...
        && (moved < tol * scale || (moved < sqrt(tol) * scale && moved * f < sqrt(tol) * scale)) ...
        && (sigma_change < tol || (sigma_change < sqrt(tol) && sigma_change * f < sqrt(tol)));
end

% How much more than its last step a sequence that shrinks by the ratio r each step still has to go.
function f = expected_factor(r)
  if isnan(r)
    f = 1;
  elseif r >= 1
    f = Inf;
  else
    f = r / (1 - r);
  end
end

% One E-step at theta, its L with the transformation's penalty, and its row in the history (when
% history is given).
function [E, L, state, delta, history] = evaluate(X, Y, theta, step, kind, state, history, opts, limits)
  [E, used, state, delta] = estep(X, theta.TY, Y, theta.sigma2, opts.outliers, step, state, theta.model);
  if isempty(E.moments)
    E.Np = sum(E.P1);
  else
    E.Np = E.moments.n0;
  end
  L = E.L + transform_penalty(theta.model, theta.TY, Y);
  if ~isstruct(history)
    return;
  end
  history.L(end + 1, 1) = L;
  history.sigma2(end + 1, 1) = theta.sigma2 * limits.units;
  history.engine{end + 1, 1} = used;
  history.step{end + 1, 1} = kind;
end

% The verbose line of the last iteration: its L, the relative change from the last point of the path
% ("-" for the first), sigma2 in the caller's units, the engine, and the kind of step when it was not
% a plain one.
function print_line(history, opts, N)
  if ~opts.verbose
    return;
  end
  k = numel(history.L);
  L = history.L(k);
  before = find(~strcmp(history.step(1:k - 1), 'rejected'), 1, 'last');
  change_text = '-';
  if ~isempty(before)
    change_text = sprintf('%.3g', abs(L - history.L(before)) / max(abs(L), N));
  end
  extra = '';
  if ~strcmp(history.step{k}, 'em')
    extra = ['  ' history.step{k}];
  end
  fprintf('register_points: %4d  L %.9g  change %s  sigma2 %.3g  %s%s\n', k, L, change_text, ...
          history.sigma2(k), history.engine{k}, extra);
end
