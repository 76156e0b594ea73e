function reach = cut_reach(sigma2, cutoff)
% The distance beyond which every kernel value exp(-d^2/(2*sigma2)) is below the cut-off, with a
% margin for the rounding of the kernel's own test.
  reach = sqrt(-2 * sigma2 * log(cutoff)) * (1 + 1e-6);
end
