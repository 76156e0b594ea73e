function [P1, Pt1, PX, L, failed, failed_den] = blocked_cut(X, Y, sigma2, u, cutoff, plan, tau_fail)
% The sums of MIXTURE_ESTEP_CUT(X, Y, sigma2, w, cutoff) for the outlier term u, computed block by
% block (cut_plan): each block of X against the moving points within reach of it, which are all the
% pairs the cut-off keeps, with the outlier weight that gives the block the whole problem's u. Each
% block adds its own 0.5*Nb*D*log(sigma2) to L, so the blocks add up to the one call.
% With tau_fail > 0, a block holding a row whose denominator is below tau_fail adds nothing: its
% rows are returned in failed (their Pt1 left 0) for the caller to sum by other means, with the
% denominators found for them in failed_den (lower bounds of the true ones: only mass was dropped).
  [N, D] = size(X);
  M = size(Y, 1);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  Pt1 = zeros(N, 1);
  L = 0;
  failed = zeros(0, 1);
  failed_den = zeros(0, 1);
  if N == 0
    return;
  end
  if plan.single
    [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, outlier_weight(u, sigma2, D, M, N), cutoff);
    if tau_fail > 0 && any((1 - Pt1) * tau_fail > u)
      failed = (1:N)';
      failed_den = u ./ (1 - Pt1);
      [P1, Pt1, PX, L] = deal(zeros(M, 1), zeros(N, 1), zeros(M, D), 0);
    end
    return;
  end
  p = ((-2 * sigma2) * (-3.14159265358979)) ^ (0.5 * D);
  half_log = 0.5 * D * log(sigma2);
  reach = min(plan.reach, cut_reach(sigma2, cutoff));   % the plan may reach further than needed
  failing = false(numel(plan.block_start) - 1, 1);
  found = zeros(N, 1);
  for b = 1:numel(plan.block_start) - 1
    rows = plan.order(plan.block_start(b):plan.block_start(b + 1) - 1);
    Xb = X(rows, :);
    Nb = numel(rows);
    c = plan.candidates(plan.candidate_start(b):plan.candidate_start(b + 1) - 1);
    Yb = Y(c, :);
    % Only the moving points within reach of the block's bounding box can pass the cut-off.
    near = all(Yb >= min(Xb, [], 1) - reach & Yb <= max(Xb, [], 1) + reach, 2);
    c = c(near);
    Mb = numel(c);
    if Mb == 0
      % Every pair dropped: den = u for each row.
      pt1 = zeros(Nb, 1);
      l = Nb * (half_log - log(u));
    else
      ratio = (u * Nb) / (p * Mb);
      [p1, pt1, px, l] = mixture_estep_cut(Xb, Yb(near, :), sigma2, ratio / (1 + ratio), cutoff);
    end
    if tau_fail > 0 && any((1 - pt1) * tau_fail > u)
      failing(b) = true;
      found(rows) = u ./ (1 - pt1);
      continue;
    end
    if Mb > 0
      P1(c) = P1(c) + p1;
      PX(c, :) = PX(c, :) + px;
    end
    Pt1(rows) = pt1;
    L = L + l;
  end
  if any(failing)
    starts = plan.block_start(1:end - 1);
    sizes = diff(plan.block_start);
    failed = plan.order(cell2mat(arrayfun(@(s, n) (s:s + n - 1)', starts(failing), sizes(failing), ...
                                          'UniformOutput', false)'));
    failed_den = found(failed);
  end
end
