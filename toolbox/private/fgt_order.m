function p = fgt_order(r, ry, epsilon, pmax)
% The smallest order p (2 <= p <= pmax; Inf if none) whose truncation error in the Gauss transform
% of GAUSS_EXPAND / GAUSS_EVALUATE stays below epsilon per unit of source weight, for sources within
% r of their cluster centre and targets within ry of it (both in units of the transform's sigma).
%
% With u = (y - c)/sigma and v = (x - c)/sigma, exp(-|u - v|^2) = exp(-|u|^2) exp(-|v|^2) exp(2u.v)
% and the expansion keeps the terms of exp(2u.v) = sum over n of (2u.v)^n/n! up to degree p-1.
% Since exp(-|v|^2) <= 1 and |2u.v| <= 2|u||v|, the error is at most
%   sum over n >= p of (2r)^n/n! * max over 0 <= a <= ry of exp(-a^2) a^n,
% where the maximum is ry^n exp(-ry^2) for ry^2 <= n/2 and (n/2)^(n/2) exp(-n/2) beyond.
  nmax = pmax + 80;
  n = (1:nmax)';
  if r <= 0 || ry <= 0
    p = 2;   % one point per cluster, or targets on the centres: the expansion is exact
    return;
  end
  inside = ry ^ 2 <= n / 2;
  logm = zeros(nmax, 1);
  logm(inside) = n(inside) * log(ry) - ry ^ 2;
  logm(~inside) = n(~inside) / 2 .* log(n(~inside) / 2) - n(~inside) / 2;
  logt = n * log(2 * r) - gammaln(n + 1) + logm;
  % The terms past nmax: a geometric tail at the last ratio (which only falls from there on).
  ratio = exp(logt(end) - logt(end - 1));
  if ratio >= 1
    p = Inf;
    return;
  end
  scale = max(logt);
  tail = flipud(cumsum(flipud(exp(logt - scale)))) + exp(logt(end) - scale) * ratio / (1 - ratio);
  bound = log(tail) + scale;           % bound(p) for p = 1..nmax
  p = find(bound(2:pmax) <= log(epsilon), 1) + 1;
  if isempty(p)
    p = Inf;
  end
end
