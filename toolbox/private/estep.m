function [E, used, state, delta] = estep(X, TY, Y, sigma2, w, step, state, model)
% One E-step of register_points by the engine of state, for the transformation model (its method
% and moment frame): E.L is the negative log-likelihood, and either E.P1, E.Pt1, E.PX the posterior
% sums (E.moments empty) or, from the Gauss transforms of a rigid or affine registration, only
% E.moments (moments_from_sums), which is all their M-steps need. The approximate engines keep
% every denominator within the relative accuracy delta = min(1e-2, max(tolerance^2, step/10)) (0
% when the sums are exact), step being how far the last M-step moved the moving points against
% their spread: the error stays a tenth of the move that the E-step directs, so that it never
% passes for a move of the points (register_points confirms a stop with such an E-step).
  delta = min(1e-2, max(state.tolerance ^ 2, step / 10));
  E = struct('L', 0, 'P1', [], 'Pt1', [], 'PX', [], 'moments', []);
  used = state.engine;
  if ~(isfinite(sigma2) && sigma2 > 0)
    used = 'direct';   % no engine but the plain sums takes such a variance: their L tells
  elseif strcmp(used, 'auto')
    used = auto_choice(X, TY, sigma2, delta, state);
  end
  switch used
    case 'cut'
      [E.P1, E.Pt1, E.PX, E.L] = reg_engine('sums', X, TY, sigma2, w, delta, state.threads);
    case 'fgt'
      [E, used, seconds] = estep_gauss(X, TY, Y, sigma2, w, delta, state, model);
      if strcmp(used, 'fgt')
        state.gauss_seconds = seconds;
        state.gauss_sigma2 = sigma2;
      end
  end
  if strcmp(used, 'direct') || ~isfinite(E.L)
    % Also where an approximation lost the likelihood: never hand that on, the exact sums decide.
    E = struct('L', 0, 'P1', [], 'Pt1', [], 'PX', [], 'moments', []);
    [E.P1, E.Pt1, E.PX, E.L] = estep_exact(X, TY, sigma2, w);
    used = 'direct';
    delta = 0;
  end
end

% "auto": the Gauss transforms while the kernel is wide against the sets, the cut-off sums once
% their pairs cost less, by a model of the work on one thread (measured on the machine this was
% written on; counts, not clocks, so that the choice, and the result, do not depend on the load or
% the threads). The pairs the cut-off keeps are counted on the sampled rows (the moving points
% within the reach where a kernel value falls below delta / M of its largest, which bounds what the
% engine keeps), at 3.7 ns each. The transforms' cost is that of their last E-step (estep_gauss),
% grown by the ratio of the kernels' widths (narrower clusters, more of them); they are tried once
% the cut-off would cost more than 50 ms.
function used = auto_choice(X, TY, sigma2, delta, state)
  [N, D] = size(X);
  M = size(TY, 1);
  used = 'cut';
  if N * M < 1e7 || D > 8
    return;
  end
  reach2 = 2 * sigma2 * log(M / delta);
  rows = X(state.sample, :);
  within = 0;
  for k = 1:size(rows, 1)
    within = within + sum(sum((TY - rows(k, :)) .^ 2, 2) <= reach2);
  end
  cut = (within / size(rows, 1)) * N * 3.7e-9;
  gauss = 0;   % unknown: worth a try
  if isfinite(state.gauss_seconds)
    gauss = state.gauss_seconds * sqrt(state.gauss_sigma2 / sigma2);
  end
  if cut > 0.05 && gauss < cut
    used = 'fgt';
  end
end
