function [den, underflow] = den_sample(X, Y, sigma2, u)
% The denominators den(n) = sum over m of exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)) + u of the few
% rows X, exactly; and the share of pairs whose kernel value underflows (below about 1e-308),
% which the exponential of the C library takes a slower path for, from eight of the rows.
% The denominators come from MIXTURE_ESTEP run with an outlier term of 1, which makes
% Pt1 = S/(S + 1) for the kernel sum S of each row: S = Pt1/(1 - Pt1), well resolved from 1e-12
% to 1e12 (enough to place a row among the others).
  [N, D] = size(X);
  M = size(Y, 1);
  [~, Pt1] = mixture_estep(X, Y, sigma2, outlier_weight(1, sigma2, D, M, N));
  den = Pt1 ./ (1 - Pt1) + u;
  few = X(unique(round(linspace(1, N, min(N, 8)))), :);
  pairs = size(few, 1) * M;
  underflow = (pairs - pairs_within(few, Y, 1416 * sigma2)) / max(1, pairs);
end
