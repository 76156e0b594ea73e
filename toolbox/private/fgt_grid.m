function g = fgt_grid(S, a)
% The cells of a grid of side a (a = Inf: one cell) that the points S (rows) occupy, for the
% clusters of the Gauss transform: g.order sorts S by cell, and g.cell(i) is the cell (numbered
% from 1) of the point S(g.order(i), :).
  Ns = size(S, 1);
  if isinf(a)
    g = struct('order', (1:Ns)', 'cell', ones(Ns, 1), 'side', a);
    return;
  end
  cell = floor((S - min(S, [], 1)) / a);
  cells = max(cell, [], 1) + 1;
  if prod(cells) <= 2 ^ 50
    [key, order] = sort(cell * cumprod([1, cells(1:end - 1)])');
  else
    [~, ~, key] = unique(cell, 'rows');
    [key, order] = sort(key);
  end
  g = struct('order', order, 'cell', cumsum([1; diff(key) ~= 0]), 'side', a);
end
