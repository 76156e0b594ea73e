function [acc, L, used, state] = estep_fgt_moments(X, TY, Y, sigma2, w, delta, den_low, tau, state, ...
                                                   frame, affine, plan)
% The E-step of a rigid or affine registration through the fast Gauss transform. Their M-steps
% need only moments of the posterior: with y~ = (Y - frame.cy)/frame.s (Y the moving points before
% the transformation, TY after it) and, for each fixed point x(n),
%   S_j(n) = sum over m of exp(-|x(n) - TY(m,:)|^2/h^2) * c_j(m),   h = sqrt(2*sigma2),
% for the columns c = [1, y~, |y~|^2] (rigid) or [1, y~, y~_i*y~_j] (affine), the posterior gives
% den(n) = S_1(n) + u and sums over m of P(m,n) * c_j(m) = S_j(n)/den(n), from which the moments
% follow (moments_from_sums has their meaning). All S_j are Gauss transforms of the moving points
% evaluated at the fixed ones, on one clustering of TY:
%   they are planned for an error below epsilon = delta * tau / W per unit weight (tau the larger
%   of u and den_low, a low sampled denominator; W the largest total weight of a column), and then
%   checked row by row: the error of every S_j at a row whose nearest cluster centre lies at a is
%   at most W * fgt_error_bound(a), and a row is served when that stays within delta of its
%   denominator. The rows not served are evaluated again with tau the least denominator the bound
%   leaves the tenth of them with the lowest (at least u, which every row has), and those still
%   not served go to the cut engine.
% plan, when given, is the plan of the transforms. used is "fgt", or "cut" when no clustering met
% the bound.
  [N, D] = size(X);
  M = size(TY, 1);
  costs = state.costs;
  u = outlier_term(w, sigma2, D, M, N);
  h = sqrt(2 * sigma2);
  Yc = (Y - frame.cy) / frame.s;
  if affine
    [i, j] = find(triu(ones(D)));
    columns = [ones(M, 1), Yc, Yc(:, i) .* Yc(:, j)];
  else
    columns = [ones(M, 1), Yc, sum(Yc .^ 2, 2)];
  end
  weight = max(sum(abs(columns), 1));
  if nargin < 12 || isempty(plan)
    plan = fgt_plan(TY, [], X, X(state.sample, :), h, delta * max(u, den_low) / weight, ...
                    size(columns, 2), costs);
  end
  used = 'fgt';
  if ~isfinite(plan.cost)
    used = 'cut';
    [P1, Pt1, PX, L, state.den] = estep_cut(X, TY, sigma2, w, delta, tau, false, costs, N);
    acc = moments_from_sums(X, Y, P1, Pt1, PX, frame);
    return;
  end
  [S, good, least] = transforms(plan, TY, columns, X, h, u, delta, weight);
  fail = find(~good);
  if ~isempty(fail) && den_low > u
    again = fgt_plan(TY, [], X(fail, :), X(fail(round(linspace(1, end, min(end, 64)))), :), h, ...
                     delta * low_share(least(fail), u) / weight, size(columns, 2), costs);
    if isfinite(again.cost) && again.cost < numel(fail) * M * costs.direct_pair
      [S(fail, :), good(fail), least(fail)] = transforms(again, TY, columns, X(fail, :), h, u, delta, weight);
      fail = find(~good);
    end
  end
  den = max(S(:, 1), 0) + u;
  state.fgt_failed = numel(fail) / N;

  rows = find(good);
  q = S(rows, 2:end) ./ den(rows);
  Pt1 = 1 - u ./ den(rows);
  Xc = X(rows, :) - frame.cx;
  acc.n0 = sum(Pt1);
  acc.nx = Pt1' * Xc;
  acc.ny = sum(q(:, 1:D), 1);
  acc.nxy = Xc' * q(:, 1:D);
  if affine
    nyy = zeros(D);
    nyy(sub2ind([D, D], i, j)) = sum(q(:, D + 1:end), 1);
    acc.nyy = nyy + triu(nyy, 1)';
    acc.nyy_trace = trace(acc.nyy);
  else
    acc.nyy = [];
    acc.nyy_trace = sum(q(:, D + 1));
  end
  acc.nxx = Pt1' * sum(Xc .^ 2, 2);
  L = -sum(log(den(rows))) + 0.5 * numel(rows) * D * log(sigma2);
  if ~isempty(fail)
    % The rest by the cut engine, each row with the least denominator the bound leaves it.
    [P1, Pt1f, PX, Lf, den(fail)] = estep_cut(X(fail, :), TY, sigma2, w, delta, least(fail), true, ...
                                              costs, N);
    acc = moments_add(acc, moments_from_sums(X(fail, :), Y, P1, Pt1f, PX, frame));
    L = L + Lf;
  end
  state.den = den;
end

% The transforms S of the columns at the rows T, which rows their error bound serves, and the
% least denominator it leaves each row.
function [S, good, least] = transforms(plan, TY, columns, T, h, u, delta, weight)
  S = fgt_apply(plan.grid, TY, columns, T, h, plan.p, plan.e)';
  den = max(S(:, 1), 0) + u;
  err = weight * fgt_error_bound(plan.r, plan.p, plan.sqrt_e, ...
                                 nearest_centre_distance(T, plan.grid.centre) / h);
  least = max(u, den - err);
  good = err <= delta * least;
end
