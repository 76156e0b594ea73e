function [E, used, seconds] = estep_gauss(X, TY, Y, sigma2, w, delta, state, model)
% The E-step through Gauss transforms (reg_engine 'gauss': threaded, each entry within a proven
% error), every denominator within the relative accuracy delta. h = sqrt(2*sigma2).
%   rigid and affine: their M-steps need only moments of the posterior. With y~ = (Y - frame.cy) /
%   frame.s (Y the moving points before the transformation, TY after it) and, for each fixed point
%   x(n), S_j(n) = sum over m of exp(-|x(n) - TY(m,:)|^2/h^2) c_j(m) for the columns
%   c = [1, y~, |y~|^2] (rigid) or [1, y~, y~_i*y~_j] (affine), the posterior has den(n) = S_1(n) + u
%   and sums over m of P(m,n) c_j(m) = S_j(n)/den(n), from which the moments follow
%   (moments_from_sums has their meaning): one set of transforms from the moving points to the
%   fixed ones.
%   nonrigid: den from one transform of the moving points, then P1 and PX from D + 1 transforms of
%   the fixed points weighted by 1/den and x/den.
% The transforms are asked for an error that keeps a low denominator (a tenth of the sampled rows
% lie below it) within delta; each row whose denominator then lies below what its error allows,
% and only those, is summed again by the cut-off sums (reg_engine 'sums'), which are exact to delta
% whatever the row. used is "fgt", or "cut" when no row was served; seconds, the modelled time of
% the transforms on one thread (2.1 + 0.2 nw ns a pair, 0.3 + 0.12 nw ns a term, for nw columns).
  [N, D] = size(X);
  M = size(TY, 1);
  h = sqrt(2 * sigma2);
  u = estep_outlier_term(w, sigma2, D, M, N);
  threads = state.threads;
  sample = state.sample;
  [~, ~, ~, ~, logden] = reg_engine('sums', X(sample, :), TY, sigma2, ...
                                    estep_outlier_weight(u, sigma2, D, M, numel(sample)), 0, threads);
  logden = sort(logden);
  den_low = max(exp(logden(max(1, floor(0.1 * numel(logden))))), u);
  E = struct('L', 0, 'P1', [], 'Pt1', [], 'PX', [], 'moments', []);
  used = 'fgt';
  seconds = 0;
  if ~(u > 0) && w > 0
    % The outlier term underflowed (sigma2 far below the sets' spacing): no transform serves that;
    % the cut-off sums keep it in the log domain.
    [E.P1, E.Pt1, E.PX, E.L] = reg_engine('sums', X, TY, sigma2, w, delta, threads);
    used = 'cut';
    return;
  end
  if strcmp(model.method, 'nonrigid')
    [S, bound, work] = reg_engine('gauss', TY, ones(M, 1), X, h, delta * den_low / M, threads);
    seconds = modelled(work, 1);
    den = max(S, 0) + u;
    good = bound * M <= delta * den;
    Pt1 = zeros(N, 1);
    Pt1(good) = 1 - u ./ den(good);
    P1 = zeros(M, 1);
    PX = zeros(M, D);
    if any(good)
      weights = [1 ./ den(good), X(good, :) ./ den(good)];
      epsilon = delta * max(sum(Pt1(good)), 1) / (M * sum(weights(:, 1)));
      [V, ~, work] = reg_engine('gauss', X(good, :), weights, TY, h, epsilon, threads);
      seconds = seconds + modelled(work, D + 1);
      P1 = V(:, 1);
      PX = V(:, 2:end);
    end
    E.L = -sum(log(den(good))) + 0.5 * sum(good) * D * log(sigma2);
    fail = find(~good);
    if ~isempty(fail)
      [p1, Pt1(fail), px, l] = reg_engine('sums', X(fail, :), TY, sigma2, ...
                                          estep_outlier_weight(u, sigma2, D, M, numel(fail)), delta, threads);
      P1 = P1 + p1;
      PX = PX + px;
      E.L = E.L + l;
    end
    [E.P1, E.Pt1, E.PX] = deal(P1, Pt1, PX);
  else
    frame = model.frame;
    Yc = (Y - frame.cy) / frame.s;
    affine = strcmp(model.method, 'affine');
    if affine
      [i, j] = find(triu(ones(D)));
      columns = [ones(M, 1), Yc, Yc(:, i) .* Yc(:, j)];
    else
      columns = [ones(M, 1), Yc, sum(Yc .^ 2, 2)];
    end
    weight = max(sum(abs(columns), 1));
    [S, bound, work] = reg_engine('gauss', TY, columns, X, h, delta * den_low / weight, threads);
    seconds = modelled(work, size(columns, 2));
    den = max(S(:, 1), 0) + u;
    good = bound * weight <= delta * den;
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
    E.L = -sum(log(den(rows))) + 0.5 * numel(rows) * D * log(sigma2);
    fail = find(~good);
    if ~isempty(fail)
      [p1, pt1, px, l] = reg_engine('sums', X(fail, :), TY, sigma2, ...
                                    estep_outlier_weight(u, sigma2, D, M, numel(fail)), delta, threads);
      acc = moments_add(acc, moments_from_sums(X(fail, :), Y, p1, pt1, px, frame));
      E.L = E.L + l;
    end
    E.moments = acc;
  end
  if ~any(good)
    used = 'cut';
  end
end

function s = modelled(work, nw)
  s = work(1) * (2.1 + 0.2 * nw) * 1e-9 + work(2) * (0.3 + 0.12 * nw) * 1e-9;
end
