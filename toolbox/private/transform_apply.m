function YT = transform_apply(Y, T, threads)
% warp_points(Y, T): the registered moving points Y (those of the registration, T.Yorig). A nonrigid T of many centres sums M^2 kernel
% terms in warp_points, on one thread (a minute at M = 1e5): there the threaded Gauss transform of
% the columns of W gives the same points to within 1e-10 of the fixed set's spread.
  M = size(Y, 1);
  if ~strcmp(T.method, 'nonrigid') || M <= 5000
    YT = warp_points(Y, T);
    return;
  end
  n = T.normal;
  weight = max(sum(abs(T.W), 1));
  epsilon = 1e-10 / max(weight, realmin);   % each entry within 1e-10 in normalised units
  moved = T.Y + reg_engine('gauss', T.Y, T.W, T.Y, sqrt(2) * T.beta, epsilon, threads);
  YT = moved * n.xscale + n.xd;
end
