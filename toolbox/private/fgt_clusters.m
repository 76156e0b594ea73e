function c = fgt_clusters(g, S, active)
% The clusters of the Gauss transform on the cells g (fgt_grid) of the points S, holding only the
% points with active true (the others weigh 0 and stay out): cluster k holds the points
% c.order(c.start(k) : c.start(k+1)-1) of S; c.centre (K-by-D) is the mean of its points, as
% GAUSS_EXPAND takes it, and c.radius the largest distance of one of them from it.
  keep = active(g.order);
  order = g.order(keep);
  [~, ~, id] = unique(g.cell(keep));   % cells renumbered 1..K in order
  id = id(:);
  Ns = numel(order);
  K = max([id; 0]);
  count = accumarray(id, 1, [K, 1]);
  Ss = S(order, :);
  D = size(S, 2);
  centre = zeros(K, D);
  for d = 1:D
    centre(:, d) = accumarray(id, Ss(:, d), [K, 1]) ./ count;
  end
  dist = sqrt(sum((Ss - centre(id, :)) .^ 2, 2));
  radius = accumarray(id, dist, [K, 1], @max);
  % The centre GAUSS_EXPAND forms can differ from this one by rounding: a margin of that size.
  radius = radius + 1e-12 * (max(abs(centre), [], 2) + radius);
  c = struct('order', order, 'start', [find([true; diff(id) ~= 0]); Ns + 1], 'centre', centre, ...
             'radius', radius);
end
