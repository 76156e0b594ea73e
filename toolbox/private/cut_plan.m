function plan = cut_plan(X, Y, reach, costs)
% Blocks of the fixed points X for the cut-off E-step: X is bucketed on a grid of cells no smaller
% than reach, and each occupied cell (a block) is paired with the moving points Y of its own and
% the neighbouring cells, which hold every moving point within reach of the block. The cell size is
% chosen, from reach upward in factors of 2 until the cost first rises, for the lowest modelled
% cost (a fixed cost per block, one per candidate pair, and one per pair within reach, estimated
% from a sample of X). plan.cost is that cost in seconds; plan.single is true when one block with
% all of Y is cheaper (or the dimension is too high for a grid).
  [N, D] = size(X);
  M = size(Y, 1);
  % The pairs within reach, which cost an exponential each, from a sample of the rows.
  kept = 0;
  if N > 0
    sample = X(unique(round(linspace(1, N, min(N, 32)))), :);
    chunk = max(1, floor(1e6 / max(M, 1)));
    for first = 1:chunk:size(sample, 1)
      S = sample(first:min(end, first + chunk - 1), :);
      d2 = zeros(M, size(S, 1));
      for d = 1:D
        d2 = d2 + (Y(:, d) - S(:, d)') .^ 2;
      end
      kept = kept + sum(d2(:) <= reach ^ 2);
    end
    kept = kept * N / size(sample, 1) * costs.cut_kept;
  end
  plan = struct('single', true, 'cost', costs.block + N * M * costs.cut_pair + kept, 'order', [], ...
                'block_start', [], 'candidates', [], 'candidate_start', [], 'reach', reach);
  lo = min(min(X, [], 1), min(Y, [], 1));
  extent = max(max(X, [], 1), max(Y, [], 1)) - lo;
  if D > 3 || N == 0 || M == 0 || all(reach >= extent)
    return;
  end
  best = [];
  a = reach;
  while true
    layout = grid_layout(X, Y, lo, extent, a);
    if isempty(layout)
      break;   % too many cells for exact keys: a larger cell
    end
    cost = costs.block * layout.blocks + costs.cut_pair * layout.pairs + kept;
    if isempty(best) || cost < best.cost
      best = layout;
      best.cost = cost;
    elseif cost > best.cost
      break;
    end
    if all(a >= extent)
      break;
    end
    a = 2 * a;
  end
  if isempty(best) || best.cost >= plan.cost
    return;
  end
  % The candidates of every block, as one index vector into Y: the runs of Y's sorted order that
  % each (block, neighbour cell) pair names, expanded in one go.
  starts = best.run_start';
  lengths = best.run_length';
  starts = starts(:);
  lengths = lengths(:);
  hit = lengths > 0;
  starts = starts(hit);
  lengths = lengths(hit);
  steps = ones(sum(lengths), 1);
  first = cumsum([1; lengths(1:end - 1)]);
  steps(first) = starts - [0; starts(1:end - 1) + lengths(1:end - 1) - 1];
  plan.candidates = best.y_order(cumsum(steps));
  plan.candidate_start = cumsum([1, sum(best.run_length, 2)']);
  plan.order = best.x_order;
  plan.block_start = best.block_start;
  plan.cost = best.cost;
  plan.single = false;
end

% X and Y on a grid of cells of side a, with one empty cell of margin on every side so that the
% neighbours of a cell never wrap around. Returns [] when the cells cannot be numbered exactly.
function layout = grid_layout(X, Y, lo, extent, a)
  D = size(X, 2);
  cells = floor(extent / a) + 3;
  if prod(cells) > 2 ^ 50
    layout = [];
    return;
  end
  stride = cumprod([1, cells(1:end - 1)]);
  kx = (floor((X - lo) / a) + 1) * stride';
  ky = (floor((Y - lo) / a) + 1) * stride';
  [ky, y_order] = sort(ky);
  y_first = find([true; diff(ky) ~= 0]);
  y_count = diff([y_first; numel(ky) + 1]);
  y_keys = ky(y_first);
  [kx, x_order] = sort(kx);
  b_first = find([true; diff(kx) ~= 0]);
  blocks = numel(b_first);
  b_keys = kx(b_first);
  b_count = diff([b_first; numel(kx) + 1]);
  % The 3^D neighbour offsets.
  offsets = 0;
  for d = 1:D
    offsets = offsets(:) + stride(d) * [-1, 0, 1];
  end
  offsets = offsets(:);
  [~, hits] = ismember(b_keys + offsets', y_keys);   % blocks x offsets, 0 where no moving point
  found = hits > 0;
  run_start = zeros(size(hits));
  run_length = zeros(size(hits));
  run_start(found) = y_first(hits(found));
  run_length(found) = y_count(hits(found));
  layout = struct('blocks', blocks, 'pairs', sum(b_count .* sum(run_length, 2)), ...
                  'x_order', x_order, 'block_start', [b_first; numel(kx) + 1]', ...
                  'y_order', y_order, 'run_start', run_start, 'run_length', run_length);
end
