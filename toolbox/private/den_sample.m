function [den, underflow] = den_sample(X, Y, sigma2, u)
% The denominators den(n) = sum over m of exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)) + u of the few
% rows X, exactly; and the share of their pairs whose kernel value underflows (below about
% 1e-308), which the exponential of the C library takes a slower path for.
  den = zeros(size(X, 1), 1);
  under = 0;
  for n = 1:size(X, 1)
    d2 = sum((Y - X(n, :)) .^ 2, 2);
    den(n) = sum(exp(d2 / (-2 * sigma2))) + u;
    under = under + sum(d2 > 1416 * sigma2);
  end
  underflow = under / max(1, numel(den) * size(Y, 1));
end
