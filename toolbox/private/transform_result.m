function T = transform_result(model, Y, Yn, xd, yd, xscale, yscale)
% The estimated transformation as warp_points reads it, in the caller's coordinates: a point y maps
% to xd + xscale * T~((y - yd) / yscale), T~ the map found in normalised coordinates.
  D = size(Y, 2);
  switch model.method
    case 'rigid'
      s = model.s * xscale / yscale;
      t = xscale * model.t + xd' - s * model.R * yd';
      % warp_points multiplies the points, as rows, by R itself: the rotation goes in transposed.
      T = struct('method', 'rigid', 's', s, 'R', model.R', 't', t);
    case 'affine'
      B = model.R * (xscale / yscale);
      t = xscale * model.t + xd' - B * yd';
      T = struct('method', 'affine', 's', 1, 'R', B', 't', t);
    case 'nonrigid'
      W = model.W;
      if ~isempty(model.Q)
        % G * (Q Q' W) = Q diag(l) Q' W for the eigenvectors Q of G: the map that was registered.
        W = model.Q * (model.Q' * W);
      end
      T = struct('method', 'nonrigid', 'Y', Yn, 'beta', model.beta, 'W', W, 'Yorig', Y, ...
                 'normal', struct('xd', xd, 'yd', yd, 'xscale', xscale, 'yscale', yscale), ...
                 's', 1, 't', zeros(D, 1));
  end
end
