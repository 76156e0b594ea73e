function tau = low_share(least, u)
% The denominator that nine in ten of the rows are known to have at least (least: a lower bound of
% each), and at least u.
  least = sort(least);
  tau = max(u, least(max(1, ceil(0.1 * numel(least)))));
end
