function [u, log_u] = estep_outlier_term(w, sigma2, D, M, N)
% The outlier term u = (2*pi*sigma2)^(D/2) * w/(1-w) * M/N of the E-step kernels, in their order of
% evaluation (estep_norm), and log u formed without u, for the rows summed in the log domain where
% u under- or overflows.
  [p, log_p] = estep_norm(sigma2, D);
  u = ((M * w) * p) / (N * (1 - w));
  log_u = log_p + log(w / (1 - w)) + log(M / N);
end
