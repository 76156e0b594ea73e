function c = fgt_clusters(g, S, active, fine)
% The clusters of the Gauss transform on the cells g (fgt_grid) of the points S, holding only the
% points with active true (the others weigh 0 and stay out): cluster k holds the points
% c.order(c.start(k) : c.start(k+1)-1) of S; c.centre (K-by-D) is the mean of its points, as
% GAUSS_EXPAND takes it, and c.radius the largest distance of one of them from it.
% With fine (the cells of a grid of half the side, which nest in those of g), the widest tenth of
% the clusters are split into those cells: the widest cluster sets the order of the expansion of
% all of them.
  Ns = size(S, 1);
  label = zeros(Ns, 1);
  label(g.order) = g.cell;
  c = from_labels(S, label, active);
  if nargin > 3 && numel(c.radius) >= 20
    sorted = sort(c.radius);
    wide = find(c.radius > sorted(ceil(0.9 * numel(sorted))));
    members = c.order(cell2mat(arrayfun(@(k) (c.start(k):c.start(k + 1) - 1)', wide, 'UniformOutput', false)));
    finer = zeros(Ns, 1);
    finer(fine.order) = fine.cell;
    label(members) = max(label) + finer(members);
    c = from_labels(S, label, active);
  end
end

function c = from_labels(S, label, active)
  points = find(active);
  [~, order] = sort(label(points));
  order = points(order);
  [~, ~, id] = unique(label(order));   % clusters numbered 1..K in order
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
