function [E, used, state, delta] = estep(X, TY, Y, sigma2, w, step, state, model)
% One E-step of register_points by the engine of state, for the transformation model (its method
% and moment frame): E.L is the negative log-likelihood, and either E.P1, E.Pt1, E.PX the posterior
% sums (E.moments empty) or, from the Gauss transform of a rigid or affine registration, only
% E.moments (moments_from_sums), which is all their M-steps need. The approximate engines keep
% every sum within the relative accuracy delta = min(1e-2, max(tolerance, step)/10) (0 when the
% sums are exact), step being how far the last M-step moved the moving points against their
% spread: the error stays a tenth of the move that the E-step directs, and a tenth of the
% tolerance once the registration settles (register_points confirms convergence with such a step).
  [N, D] = size(X);
  M = size(TY, 1);
  delta = min(1e-2, max(state.tolerance, step) / 10);
  used = state.engine;
  costs = state.costs;
  moments = ~strcmp(model.method, 'nonrigid');
  affine = strcmp(model.method, 'affine');
  E = struct('L', 0, 'P1', [], 'Pt1', [], 'PX', [], 'moments', []);
  if strcmp(used, 'direct') || (strcmp(used, 'auto') && N * M <= 2e6)
    used = 'direct';
    [E.P1, E.Pt1, E.PX, E.L] = estep_exact(X, TY, sigma2, w);
    delta = 0;
    return;
  end
  % A low denominator of the sampled rows lets the approximate engines aim their accuracy at the
  % rows that carry the registration: the point below which lie about the outlier share w of the
  % rows, and 5 % more. Rows below it take a slower path where the bounds ask for it.
  u = outlier_term(w, sigma2, D, M, N);
  [den, underflow] = den_sample(X(state.sample, :), TY, sigma2, u);
  den = sort(den);
  den_low = den(max(1, floor(min(0.5, w + 0.05) * numel(den))));
  % What the cut engine expects of each row: a quarter of its last denominator (as sigma2 shrinks,
  % a denominator falls, and a row below what was expected costs its block a second pass), or
  % den_low.
  tau = den_low * ones(N, 1);
  if ~isempty(state.den)
    known = isfinite(state.den);
    tau(known) = 0.25 * state.den(known);
  end
  h = sqrt(2 * sigma2);
  pick = used;
  fplan = [];
  cplan = [];
  if any(strcmp(used, {'auto', 'cut'}))
    % The block plan of the cut engine's largest group, which estep_cut goes on to use. It is made
    % to reach a quarter further than needed, and serves the next E-steps while that margin
    % covers how far the moving points have gone since and it is not too coarse; a new one starts
    % its search from the cell size of the last.
    [~, floor_tau] = cut_parameters(w, sigma2, D, M, N, delta);
    [expected, holds] = cut_expected(tau, false, w, floor_tau);
    [~, ~, ~, least, main] = cut_groups(expected, holds);
    needed = cut_reach(sigma2, delta * least(main) / M);
    cplan = state.cut_plan;
    if ~isempty(cplan)
      cplan.reach = cplan.planned_reach - sqrt(max(sum((TY - state.cut_plan_Y) .^ 2, 2)));
    end
    if isempty(cplan) || cplan.reach < needed || cplan.reach > 1.5 * needed
      cplan = cut_plan(X, TY, needed, costs, state.cut_cell, 1.25);
      cplan.planned_reach = cplan.reach;
      state.cut_cell = cplan.cell;
      state.cut_plan_Y = TY;
    end
    state.cut_plan = cplan;
  end
  if strcmp(used, 'auto')
    % The modelled cost of each engine at this sigma2; the cheapest computes the E-step.
    direct = N * M * (costs.direct_pair + underflow * costs.direct_underflow);
    cut = cplan.cost;
    fgt = Inf;
    if sigma2 > state.fgt_hopeless
      if moments
        ncolumns = 2 + D + affine * (D * (D + 1) / 2 - 1);
        fplan = fgt_plan(TY, [], X, X(state.sample, :), h, delta * max(u, den_low) / M, ...
                         ncolumns, costs);
        % and the rows its bound left to the cut engine last time, at about their share of it
        fgt = fplan.cost + state.fgt_failed * cut;
      else
        fplan = fgt_plan(TY, [], X, X(state.sample, :), h, delta * max(u, den_low) / M, 1, costs);
        if isfinite(fplan.cost)
          % Step 2: D + 1 transforms of the fixed points weighted by 1/den, with the error per
          % unit weight that the sampled denominators give (see estep_fgt).
          mass = 1 - u ./ den;
          kept = mass >= delta / 2;
          epsilon2 = delta / (2 * M) * sum(mass) / max(sum(1 ./ den(kept)), realmin);
          [plan2, state.x_grids] = fgt_plan(X, state.x_grids, TY, TY(round(linspace(1, M, min(M, 64))), :), ...
                                            h, epsilon2, D + 1, costs);
          fgt = fplan.cost + plan2.cost + state.fgt_failed * cut;
        end
      end
    end
    % Planning and sampling cost the approximate engines a little more each E-step.
    [best, choice] = min([direct, cut + costs.plan, fgt + costs.plan]);
    if fgt > 1.5 * best
      % The transform only grows dearer as sigma2 narrows: no more plans below this one.
      state.fgt_hopeless = max(state.fgt_hopeless, sigma2);
    end
    engines = {'direct', 'cut', 'fgt'};
    pick = engines{choice};
  end
  switch pick
    case 'direct'
      used = 'direct';
      [E.P1, E.Pt1, E.PX, E.L] = estep_exact(X, TY, sigma2, w);
      state.den = [];
      if w > 0
        state.den = u ./ (1 - E.Pt1);
      end
      delta = 0;
    case 'cut'
      used = 'cut';
      [E.P1, E.Pt1, E.PX, E.L, state.den] = estep_cut(X, TY, sigma2, w, delta, tau, false, costs, N, cplan);
    case 'fgt'
      if moments
        [E.moments, E.L, used, state] = estep_fgt_moments(X, TY, Y, sigma2, w, delta, den_low, tau, ...
                                                          state, model.frame, affine, fplan);
      else
        [E.P1, E.Pt1, E.PX, E.L, used, state] = estep_fgt(X, TY, sigma2, w, delta, den_low, tau, ...
                                                          state, fplan);
      end
  end
end
