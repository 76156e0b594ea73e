function bound = fgt_error_bound(r, p, sqrt_e, a)
% An upper bound, per unit of source weight, of the error of the Gauss transform of order p and
% cut-off sqrt_e (GAUSS_EXPAND / GAUSS_EVALUATE) at targets at least a from every cluster centre
% (a and the cluster radius r in units of the transform's sigma).
%
% A source x of a cluster with centre c adds at a target y, with u = (y - c)/sigma at |u| = b and
% |v| = |x - c|/sigma <= r: when the cluster is evaluated (b^2 <= e), the truncated terms of
% exp(2u.v), at most exp(-b^2) * sum over n >= p of (2br)^n/n! = exp(-b^2 + 2br) * P(p, 2br) (P the
% regularised lower incomplete gamma function); when it is cut off (b > sqrt_e), all of its value,
% at most exp(-(b - r)^2). The bound at a is the largest of these over b >= a, so that it holds for
% every cluster of a target whose nearest centre lies at a.
  % On each interval [b1, b2] of a grid over [0, sqrt_e], exp(-b^2 + 2br) is at most its value at
  % the point of the interval nearest r, and P grows with b: their product bounds the interval.
  steps = 400;
  edges = linspace(0, sqrt_e, steps + 1)';
  b1 = edges(1:end - 1);
  b2 = edges(2:end);
  peak = min(max(r, b1), b2);
  trunc = exp(-(peak - r) .^ 2 + r ^ 2) .* gammainc(2 * r * b2, p);
  outside = exp(-max(sqrt_e - r, 0) ^ 2);
  % The largest value over [b1(j), sqrt_e], and the cut-off part beyond.
  sup = max(flipud(cummax(flipud(trunc))), outside);
  bound = zeros(size(a));
  far = a >= sqrt_e;
  bound(far) = exp(-max(a(far) - r, 0) .^ 2);
  j = min(steps, floor(a(~far) / sqrt_e * steps) + 1);   % the interval that holds a
  bound(~far) = sup(j);
end
