function [P1, Pt1, PX, L, used, state] = estep_fgt(X, Y, sigma2, w, delta, den_low, tau, state, plan1)
% The E-step through the fast Gauss transform (h = sqrt(2*sigma2): the kernel of GAUSS_EXPAND is
% exp(-d^2/h^2)), its sums within the relative accuracy delta:
%   1. den(n) = sum over m of exp(-|X(n,:) - Y(m,:)|^2/h^2) + u, a transform of Y evaluated at X,
%      planned for an error below epsilon = delta * tau / M per unit weight (tau = the larger of u
%      and den_low, a low sampled denominator) and then checked row by row: the error at a row
%      whose nearest cluster centre lies at a is at most M * fgt_error_bound(a). The rows that
%      bound does not keep within delta are evaluated again with tau the least denominator the
%      bound leaves the tenth of them with the lowest (at least u, which every row has); rows it
%      still cannot serve go to the cut engine.
%   2. P1 and PX from D + 1 transforms of X weighted by 1/den(n) and by (X(n,d) - c(d))/den(n) (c
%      the mean of X), evaluated at Y. Their errors summed over the moving points stay below
%      delta * Np (times the spread of X for PX): half for the transforms, half for the rows of
%      least posterior mass, which are left out of them (far outliers, with den nearly u; a row
%      adds at most its Pt1, times its distance from c for PX, to the total).
% plan1, when given, is the plan of step 1. used is "fgt", or "cut" when no clustering met a bound.
  [N, D] = size(X);
  M = size(Y, 1);
  costs = state.costs;
  u = outlier_term(w, sigma2, D, M, N);
  h = sqrt(2 * sigma2);
  if nargin < 9 || isempty(plan1)
    plan1 = fgt_plan(Y, [], X, X(state.sample, :), h, delta * max(u, den_low) / M, 1, costs);
  end
  used = 'fgt';
  if ~isfinite(plan1.cost)
    [P1, Pt1, PX, L, used, state] = fall_back(X, Y, sigma2, w, delta, tau, state);
    return;
  end
  [den, good, least] = denominators(plan1, Y, X, h, u, delta);
  fail = find(~good);
  if ~isempty(fail) && den_low > u
    plan = fgt_plan(Y, [], X(fail, :), X(fail(round(linspace(1, end, min(end, 64)))), :), h, ...
                    delta * low_share(least(fail), u) / M, 1, costs);
    if isfinite(plan.cost) && plan.cost < numel(fail) * M * costs.direct_pair
      [den(fail), good(fail), least(fail)] = denominators(plan, Y, X(fail, :), h, u, delta);
      fail = find(~good);
    end
  end

  Pt1 = zeros(N, 1);
  Pt1(good) = 1 - u ./ den(good);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  L = -sum(log(den(good))) + 0.5 * sum(good) * D * log(sigma2);
  if ~isempty(fail)
    % The rest by the cut engine, each row with the least denominator the bound leaves it.
    [P1, Pt1(fail), PX, Lc, den(fail)] = estep_cut(X(fail, :), Y, sigma2, w, delta, least(fail), true, ...
                                                   costs, N);
    L = L + Lc;
  end
  state.den = den;
  state.fgt_failed = numel(fail) / N;

  % Step 2.
  c = mean(X, 1);
  Xc = X - c;
  spread = sqrt(sum(Xc(:) .^ 2) / N);
  Np = sum(Pt1);
  mass = zeros(N, 1);
  mass(good) = Pt1(good) .* max(1, max(abs(Xc(good, :)), [], 2) / spread);
  [sorted, order] = sort(mass);
  take = good;
  take(order(cumsum(sorted) <= delta * Np / 2)) = false;
  weights = zeros(N, D + 1);
  weights(take, 1) = 1 ./ den(take);
  weights(:, 2:end) = Xc .* weights(:, 1);
  total = sum(abs(weights), 1);
  epsilon2 = delta * Np / (2 * M) * min([1, spread * ones(1, D)] ./ max(total, realmin));
  [plan2, state.x_grids] = fgt_plan(X, state.x_grids, Y, Y(round(linspace(1, M, min(M, 64))), :), ...
                                    h, epsilon2, D + 1, costs, take);
  if ~isfinite(plan2.cost)
    [P1, Pt1, PX, L, used, state] = fall_back(X, Y, sigma2, w, delta, tau, state);
    return;
  end
  V = fgt_apply(plan2.grid, X, weights, Y, h, plan2.p, plan2.e)';
  p1 = max(V(:, 1), 0);
  P1 = P1 + p1;
  PX = PX + V(:, 2:end) + p1 * c;
end

% The denominators of the rows T from the plan's transform of Y, which of them its error bound
% keeps within delta, and the least denominator it leaves each row.
function [den, good, least] = denominators(plan, Y, T, h, u, delta)
  M = size(Y, 1);
  v = fgt_apply(plan.grid, Y, ones(M, 1), T, h, plan.p, plan.e)';
  den = max(v, 0) + u;
  err = M * fgt_error_bound(plan.r, plan.p, plan.sqrt_e, ...
                            nearest_centre_distance(T, plan.grid.centre) / h);
  least = max(u, den - err);
  good = err <= delta * least;
end

function [P1, Pt1, PX, L, used, state] = fall_back(X, Y, sigma2, w, delta, tau, state)
  used = 'cut';
  [P1, Pt1, PX, L, state.den] = estep_cut(X, Y, sigma2, w, delta, tau, false, state.costs, size(X, 1));
end
