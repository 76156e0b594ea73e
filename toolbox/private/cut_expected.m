function [tau, known] = cut_expected(tau, sure, w, floor_tau)
% What the cut engine takes each row's denominator to be at least: tau, but never below floor_tau
% (cut_parameters). It holds (known) when sure says it was known, or when it is the outlier term
% itself (w > 0), which every row has.
  tau = tau(:);
  known = (sure & tau >= floor_tau) | (w > 0 & tau <= floor_tau);
  tau = max(tau, floor_tau);
end
