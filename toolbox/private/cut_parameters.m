function [u, floor_tau] = cut_parameters(w, sigma2, D, M, N, delta)
% The outlier term the cut engine works with (see estep_cut), and the least denominator a row may
% have to be summed with a cut-off at all: u itself when w > 0 (every row has that much); with
% w = 0, u8/delta for the term u8 of the kernel's substitute weight 1e-8.
  if w > 0
    u = outlier_term(w, sigma2, D, M, N);
    floor_tau = u;
  else
    u = outlier_term(1e-8, sigma2, D, M, N);
    floor_tau = u / delta;
  end
end
