function [plan, cache] = fgt_plan(S, cache, T, Tsample, h, epsilon, nw, costs, active)
% The cheapest way to compute nw Gauss transforms of width h from the sources S to the targets T
% (rows) with an error below epsilon per unit of source weight: over clusterings of S on grids of
% sides 2^(j/2) (and one cluster), the order p and the cut-off e from the truncation bound
% (fgt_order) and the modelled cost in seconds. Tsample (a few rows of T) estimates how many
% clusters each target meets. cache holds the grids of S already made (S must be the same points
% at every call with the same cache). Only the points with active true (default all) are
% sources. plan.cost is Inf when no clustering meets epsilon.
  [Ns, D] = size(S);
  Nt = size(T, 1);
  if nargin < 9
    active = true(Ns, 1);
  end
  plan = struct('cost', Inf, 'grid', [], 'p', Inf, 'e', 0, 'r', 0, 'sqrt_e', 0);
  if ~(epsilon >= 1e-13)
    return;   % below this, rounding in the expansions, not truncation, sets the error
  end
  t_lo = min(T, [], 1);
  t_hi = max(T, [], 1);
  Ns = sum(active);
  if Ns == 0
    % No source weighs anything: no cluster, and every transform is 0.
    none = struct('order', zeros(0, 1), 'start', 1, 'centre', zeros(0, D), 'radius', zeros(0, 1));
    plan = struct('cost', 0, 'grid', none, 'p', 2, 'e', 0, 'r', 0, 'sqrt_e', 0);
    return;
  end
  extent = max(max(S(active, :), [], 1) - min(S(active, :), [], 1));
  pmax = 24;
  j = Inf;
  worse = 0;
  while true
    if isinf(j)
      side = Inf;
    else
      side = 2 ^ (j / 2);
    end
    [cells, cache] = cached_grid(S, side, j, cache);
    if isinf(j)
      g = fgt_clusters(cells, S, active);
    else
      [fine, cache] = cached_grid(S, 2 ^ ((j - 2) / 2), j - 2, cache);
      g = fgt_clusters(cells, S, active, fine);
    end
    K = numel(g.radius);
    if K > min(Ns / 4, 4000)   % clusters of fewer than four points compress nothing
      break;
    end
    r = max(g.radius) / h;
    sqrt_e = r + sqrt(log(1 / epsilon));
    farthest = sqrt(max(sum(max(g.centre - t_lo, t_hi - g.centre) .^ 2, 2))) / h;
    p = fgt_order(r, min(sqrt_e, farthest), epsilon, pmax);
    cost = Inf;
    if isfinite(p)
      pd = nchoosek(p + D - 1, D);
      near = pairs_within(Tsample, g.centre, (sqrt_e * h) ^ 2) / max(1, size(Tsample, 1));
      cost = nw * (K * costs.fgt_call + Ns * (costs.fgt_expand_point + pd * costs.fgt_expand_term) ...
                   + Nt * K * D * costs.fgt_distance ...
                   + Nt * near * (costs.fgt_evaluate_near + pd * costs.fgt_evaluate_term(1 + (pd > 400))));
    end
    if cost < plan.cost
      plan = struct('cost', cost, 'grid', g, 'p', p, 'e', sqrt_e ^ 2, 'r', r, 'sqrt_e', sqrt_e);
      worse = 0;
    elseif isfinite(plan.cost)
      worse = worse + 1;
      if worse >= 2
        break;
      end
    end
    if isinf(j)
      j = floor(2 * log2(extent));
    else
      j = j - 1;
    end
    if 2 ^ (j / 2) < 0.05 * h
      break;
    end
  end
end

function [g, cache] = cached_grid(S, side, j, cache)
  if isstruct(cache)
    k = find(cache.j == j, 1);
    if ~isempty(k)
      g = cache.grids{k};
      return;
    end
  end
  g = fgt_grid(S, side);
  if isstruct(cache)
    cache.j(end + 1) = j;
    cache.grids{end + 1} = g;
  end
end
