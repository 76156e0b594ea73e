function [P1, Pt1, PX, L] = estep_exact(X, Y, sigma2, w)
% The exact posterior sums of MIXTURE_ESTEP for the rows X, with the outlier weight w passed as it
% is. A row whose kernel values all underflow while the outlier term is 0 (w = 0, a point far from
% every moving point) has den = 0 there and would turn every sum into NaN: such rows are summed
% apart, scaled by their largest kernel value, which gives the limit of the posterior (their
% nearest moving points take them) instead of NaN.
  [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w);
  bad = isnan(Pt1);
  if ~any(bad) || isempty(Y)
    return;
  end
  [N, D] = size(X);
  M = size(Y, 1);
  u = outlier_term(w, sigma2, D, M, N);
  good = find(~bad);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  L = 0;
  if ~isempty(good)
    [P1, Pt1(good), PX, L] = mixture_estep(X(good, :), Y, sigma2, ...
                                           outlier_weight(u, sigma2, D, M, numel(good)));
  end
  for n = find(bad)'
    d2 = sum((Y - X(n, :)) .^ 2, 2);
    d2min = min(d2);
    g = exp((d2 - d2min) / (-2 * sigma2));
    S = sum(g);
    P = g / S;
    P1 = P1 + P;
    PX = PX + P * X(n, :);
    Pt1(n) = 1;
    L = L - (log(S) - d2min / (2 * sigma2)) + 0.5 * D * log(sigma2);
  end
end
