function d = nearest_centre_distance(T, centre)
% A lower bound of the distance from each row of T to the nearest row of centre: exact for a few
% centres; beyond, through the kd-tree (ORTHINDEX_NEAREST, which searches in single precision),
% less a margin for that rounding.
  K = size(centre, 1);
  if K <= 32
    d = inf(size(T, 1), 1);
    for k = 1:K
      d = min(d, sum((T - centre(k, :)) .^ 2, 2));
    end
    d = sqrt(d);
  else
    idx = orthindex_nearest(orthindex(centre), T);
    d = sqrt(sum((T - centre(idx, :)) .^ 2, 2));
    scale = max(abs(T), [], 2) + max(abs(centre(:)));
    d = max(0, d - 1e-5 * (d + scale));
  end
end
