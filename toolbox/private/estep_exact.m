function [P1, Pt1, PX, L] = estep_exact(X, Y, sigma2, w)
% The exact posterior sums of MIXTURE_ESTEP for the rows X, with the outlier weight w passed as it
% is. A row whose denominator underflows (every kernel value of a point far from every moving point,
% or sigma2 so small that the outlier term vanishes too) would turn every sum into NaN: such rows
% are summed apart in the log domain, with their largest kernel exponent and the logarithm of the
% outlier term taken out, which gives the limit of the posterior instead of NaN: the outlier when
% w > 0 and the row is farther from the moving points than the outlier term reaches, its nearest
% moving points otherwise.
  [N, D] = size(X);
  M = size(Y, 1);
  [u, log_u] = estep_outlier_term(w, sigma2, D, M, N);
  if isfinite(u) && (u > 0 || w == 0)
    [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w);
    bad = ~isfinite(Pt1);
    if ~any(bad) || M == 0
      return;
    end
  else
    % The outlier term itself under- or overflowed: every row is summed in the log domain.
    Pt1 = zeros(N, 1);
    bad = true(N, 1);
  end
  good = find(~bad);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  L = 0;
  if ~isempty(good)
    [P1, Pt1(good), PX, L] = mixture_estep(X(good, :), Y, sigma2, ...
                                           estep_outlier_weight(u, sigma2, D, M, numel(good)));
  end
  for n = find(bad)'
    a = sum((Y - X(n, :)) .^ 2, 2) / (-2 * sigma2);
    top = max(max(a), log_u);
    g = exp(a - top);
    outlier = exp(log_u - top);
    S = sum(g) + outlier;
    P = g / S;
    P1 = P1 + P;
    PX = PX + P * X(n, :);
    Pt1(n) = 1 - outlier / S;
    L = L - (log(S) + top) + 0.5 * D * log(sigma2);
  end
end
