function [Xn, Yn, frame] = frame_normalise(X, Y, opts)
% The coordinates the registration runs in: Xn = (X - xd) / xscale, Yn = (Y - yd) / yscale. With
% opts.normalize, each set at zero mean and unit root-mean-square radius (rigid without scale: the
% fixed set's radius for both, so that s = 1 stays s = 1); otherwise the caller's coordinates.
% Coordinates so large that their squares overflow (beyond 2^500) or so small that they underflow
% (below 2^-500) are first brought near 1 by a power of two, which is exact, so that neither the
% normalisation nor the variances overflow or vanish; the frame maps back to the caller's units.
  D = size(X, 2);
  largest = max(max(abs(X(:))), max(abs(Y(:))));
  c = 1;
  if largest > 2 ^ 500 || largest < 2 ^ -500
    c = 2 ^ -round(log2(largest));
  end
  Xc = X * c;
  Yc = Y * c;
  xd = zeros(1, D);
  yd = zeros(1, D);
  xscale = 1;
  yscale = 1;
  if opts.normalize
    xd = mean(Xc, 1);
    yd = mean(Yc, 1);
    xscale = sqrt(sum(sum((Xc - xd) .^ 2)) / size(X, 1));
    yscale = sqrt(sum(sum((Yc - yd) .^ 2)) / size(Y, 1));
    if strcmp(opts.method, 'rigid') && ~opts.scale
      yscale = xscale;
    end
  end
  Xn = (Xc - xd) / xscale;
  Yn = (Yc - yd) / yscale;
  frame = struct('xd', xd / c, 'yd', yd / c, 'xscale', xscale / c, 'yscale', yscale / c);
end
