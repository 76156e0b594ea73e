function [L, explained, sigma2] = registered_posterior (X, YT, sigma2, w)
  % [L, EXPLAINED, SIGMA2] = registered_posterior (X, YT, SIGMA2, W): what MIXTURE_ESTEP says of
  % a registration from its result alone (the fixed points X, the registered points YT, the
  % variance SIGMA2 in X's units and the outlier weight W), in the coordinates register_points works
  % in (X at zero mean and unit root-mean-square radius): the negative log-likelihood L, the share
  % of X explained (the mean of Pt1) and the variance of the posterior's residuals, which EM keeps
  % at its end (in X's units).
  xd = mean (X);
  xs = sqrt (sum (sum ((X - xd) .^ 2)) / rows (X));
  Xn = (X - xd) / xs;
  TYn = (YT - xd) / xs;
  [P1, Pt1, PX, L] = mixture_estep (Xn, TYn, sigma2 / xs ^ 2, w);
  explained = mean (Pt1);
  sigma2 = (Pt1' * sum (Xn .^ 2, 2) - 2 * sum (sum (PX .* TYn)) + P1' * sum (TYn .^ 2, 2)) ...
           / (sum (P1) * columns (X)) * xs ^ 2;
end
