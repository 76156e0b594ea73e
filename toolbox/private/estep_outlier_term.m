function u = estep_outlier_term(w, sigma2, D, M, N)
% The outlier term u = (2*pi*sigma2)^(D/2) * w/(1-w) * M/N of the E-step kernels, in their order of
% evaluation (pi as the 15-digit constant they use).
  p = ((-2 * sigma2) * (-3.14159265358979)) ^ (0.5 * D);
  u = ((M * w) * p) / (N * (1 - w));
end
