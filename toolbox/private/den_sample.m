function den = den_sample(X, Y, sigma2, u)
% The denominators den(n) = sum over m of exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)) + u of the rows
% X, exactly. They come from MIXTURE_ESTEP run with an outlier term of 1, which makes
% Pt1 = S/(S + 1) for the kernel sum S of each row: S = Pt1/(1 - Pt1), well resolved from 1e-12
% to 1e12 (enough to place a row among the others).
  [N, D] = size(X);
  M = size(Y, 1);
  [~, Pt1] = mixture_estep(X, Y, sigma2, outlier_weight(1, sigma2, D, M, N));
  den = Pt1 ./ (1 - Pt1) + u;
end
