function [p, log_p] = estep_norm(sigma2, D)
% The normalising constant p = (2*pi*sigma2)^(D/2) of the Gaussian kernel, in the order of
% evaluation of the compiled E-step kernels (pi as the 15-digit constant they use), so that an
% outlier term formed from it is theirs to the bit; log_p is its logarithm formed without p, which
% under- or overflows long before it.
  b = (-2 * sigma2) * (-3.14159265358979);
  p = b ^ (0.5 * D);
  log_p = 0.5 * D * log(b);
end
