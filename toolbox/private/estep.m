function [P1, Pt1, PX, L, used, state] = estep(X, Y, sigma2, w, change, state)
% One E-step of register_points by the engine of state (see register_points). The approximate
% engines keep every sum within the relative accuracy delta = min(1e-2, max(tolerance, change)/10),
% change being the last relative change of L: loose while the registration moves far (an error of
% a tenth of the step it takes), a tenth of the tolerance as it converges.
  [N, D] = size(X);
  M = size(Y, 1);
  delta = min(1e-2, max(state.tolerance, change) / 10);
  used = state.engine;
  costs = state.costs;
  if strcmp(used, 'direct') || (strcmp(used, 'auto') && N * M <= 4e6)
    used = 'direct';
    [P1, Pt1, PX, L] = estep_exact(X, Y, sigma2, w);
    return;
  end
  % A low denominator of the sampled rows lets the approximate engines aim their accuracy at the
  % rows that carry the registration: the point below which lie about the outlier share w of the
  % rows, and 5 % more. Rows below it take a slower path where the bounds ask for it.
  u = outlier_term(w, sigma2, D, M, N);
  den = sort(den_sample(X(state.sample, :), Y, sigma2, u));
  den_low = den(max(1, floor(min(0.5, w + 0.05) * numel(den))));
  low = state.low;
  if isempty(low)
    low = false(N, 1);
  end
  switch used
    case 'cut'
      [P1, Pt1, PX, L, state.low] = estep_cut(X, Y, sigma2, w, delta, den_low, costs, N, low);
    case 'fgt'
      [P1, Pt1, PX, L, used, state] = estep_fgt(X, Y, sigma2, w, delta, den_low, state);
    case 'auto'
      % The modelled cost of each engine at this sigma2; the cheapest computes the E-step.
      direct = N * M * costs.direct_pair;
      [first, ~, second] = cut_parameters(w, sigma2, D, M, N, delta, den_low);
      cplan = cut_plan(X(~low, :), Y, cut_reach(sigma2, first.cutoff), costs);
      cut = cplan.cost;
      if any(low) && ~isempty(second)
        rest = cut_plan(X(low, :), Y, cut_reach(sigma2, second.cutoff), costs);
        cut = cut + rest.cost;
      end
      h = sqrt(2 * sigma2);
      epsilon = delta * max(u, den_low) / M;
      fgt = Inf;
      fplan = struct('cost', Inf);
      if sigma2 > state.fgt_hopeless
        fplan = fgt_plan(Y, [], X, X(state.sample, :), h, epsilon, 1, costs);
      end
      if isfinite(fplan.cost)
        % Step 2: D + 1 transforms of the fixed points weighted by 1/den, with the error per unit
        % weight that the sampled denominators give (see estep_fgt).
        mass = 1 - u ./ den;
        kept = mass >= delta / 2;
        epsilon2 = delta / (2 * M) * sum(mass) / max(sum(1 ./ den(kept)), realmin);
        [plan2, state.x_grids] = fgt_plan(X, state.x_grids, Y, Y(round(linspace(1, M, min(M, 64))), :), ...
                                          h, epsilon2, D + 1, costs);
        fgt = fplan.cost + plan2.cost;
      end
      [best, pick] = min([direct, cut, fgt]);
      if fgt > 4 * best
        % The transform only grows dearer as sigma2 narrows: no more plans below this one.
        state.fgt_hopeless = max(state.fgt_hopeless, sigma2);
      end
      switch pick
        case 1
          used = 'direct';
          [P1, Pt1, PX, L] = estep_exact(X, Y, sigma2, w);
          state.low = [];
        case 2
          used = 'cut';
          [P1, Pt1, PX, L, state.low] = estep_cut(X, Y, sigma2, w, delta, den_low, costs, N, low, cplan);
        case 3
          [P1, Pt1, PX, L, used, state] = estep_fgt(X, Y, sigma2, w, delta, den_low, state, fplan);
      end
  end
end
