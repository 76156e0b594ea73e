function plan = cut_plan(X, Y, reach, costs, start, margin)
% Blocks of the fixed points X for the cut-off E-step: X is bucketed on a grid of cells no smaller
% than reach, and each occupied cell (a block) is paired with the moving points Y of its own and
% the neighbouring cells, which hold every moving point within reach of the block. The cell size is
% chosen in factors of 2 from start (reach when not given; a caller passes the size it found
% last) for the lowest modelled cost (a fixed cost per block, one per candidate pair, and one per
% pair within reach, estimated from a sample of X). plan.cost is that cost in seconds, plan.cell
% the cell size; plan.single is true when one block with all of Y is cheaper (or the dimension is
% too high for a grid). With margin > 1 the blocks and their candidates reach margin * reach (so
% that the plan still serves reach once the moving points have moved a little), the exponentials
% counted at reach.
  [N, D] = size(X);
  M = size(Y, 1);
  % The pairs within reach, which cost an exponential each, from a sample of the rows.
  kept = 0;
  if N > 0
    sample = X(unique(round(linspace(1, N, min(N, 32)))), :);
    kept = pairs_within(sample, Y, reach ^ 2) * N / size(sample, 1) * costs.cut_kept;
  end
  if nargin >= 6 && margin > 1
    reach = margin * reach;
  end
  plan = struct('single', true, 'cost', costs.block + N * M * costs.cut_pair + kept, 'order', [], ...
                'block_start', [], 'candidates', [], 'candidate_start', [], 'reach', reach, 'cell', []);
  lo = min(min(X, [], 1), min(Y, [], 1));
  extent = max(max(X, [], 1), max(Y, [], 1)) - lo;
  if D > 3 || N == 0 || M == 0 || all(reach >= extent)
    return;
  end
  % From the cell size start (reach when not given) upward in factors of 2 until the cost rises;
  % when start itself is the best, downward from it while the cost falls (never below reach).
  if nargin < 5 || isempty(start) || ~(start > reach)
    start = reach;
  end
  best = [];
  a = start;
  while true
    layout = costed_layout(X, Y, lo, extent, a, costs, kept);
    if ~isempty(layout)   % [] when there are too many cells for exact keys: a larger cell
      if isempty(best) || layout.cost < best.cost
        best = layout;
      elseif layout.cost > best.cost
        break;
      end
    end
    if all(a >= extent)
      break;
    end
    a = 2 * a;
  end
  a = start / 2;
  while ~isempty(best) && best.cell == 2 * a && a >= reach
    layout = costed_layout(X, Y, lo, extent, a, costs, kept);
    if isempty(layout) || layout.cost >= best.cost
      break;
    end
    best = layout;
    a = a / 2;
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
  plan.cell = best.cell;
  plan.single = false;
end

% grid_layout with its modelled cost.
function layout = costed_layout(X, Y, lo, extent, a, costs, kept)
  layout = grid_layout(X, Y, lo, extent, a);
  if ~isempty(layout)
    layout.cost = costs.block * layout.blocks + costs.cut_pair * layout.pairs + kept;
    layout.cell = a;
  end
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
  % blocks x offsets: where each neighbour cell's run of moving points is in y_keys, 0 for none
  wanted = b_keys + offsets';
  if exist('OCTAVE_VERSION', 'builtin') == 5
    % Octave's ismember spends most of its time checking its arguments: a sorted lookup.
    hits = lookup(y_keys, wanted);
    hit = hits > 0;
    hit(hit) = y_keys(reshape(hits(hit), [], 1)) == reshape(wanted(hit), [], 1);
    hits(~hit) = 0;
  else
    [~, hits] = ismember(wanted, y_keys);
  end
  found = hits > 0;
  run_start = zeros(size(hits));
  run_length = zeros(size(hits));
  run_start(found) = y_first(hits(found));
  run_length(found) = y_count(hits(found));
  layout = struct('blocks', blocks, 'pairs', sum(b_count .* sum(run_length, 2)), ...
                  'x_order', x_order, 'block_start', [b_first; numel(kx) + 1]', ...
                  'y_order', y_order, 'run_start', run_start, 'run_length', run_length);
end
