function fit = em_fit(X, TY, E, sigma2, floor_sigma2, units)
% How well the registration fits, from the last E-step E at the moved points TY and variance sigma2
% (registration coordinates; units turns a variance into the caller's):
%   explained  the share of the fixed points that the moving points explain: the mean over the
%              fixed points of their posterior of belonging to some moving point (Pt1)
%   sigma2     the variance of the fit (the caller's units)
%   spacing    the variance the data's own spacing allows: the squared distance from a registered
%              moving point to its nearest fixed point, divided by D, averaged over the nine
%              tenths of the moving points nearest the fixed ones (the caller's units), so that
%              the part of a wrong fit that lies far from the fixed points does not raise it too
%   ratio      sigma2 / spacing (spacing taken at least floor_sigma2, the variance of an exact fit,
%              so that an exact fit has a ratio of about 1)
  [N, D] = size(X);
  if isempty(E.moments)
    explained = sum(E.Pt1) / N;
  else
    explained = E.moments.n0 / N;
  end
  tree = orthindex(X);
  nearest = orthindex_nearest(tree, TY);
  d2 = sort(sum((X(nearest, :) - TY) .^ 2, 2));
  spacing = mean(d2(1:ceil(0.9 * numel(d2)))) / D;
  fit = struct('explained', explained, 'sigma2', sigma2 * units, 'spacing', spacing * units, ...
               'ratio', sigma2 / max(spacing, floor_sigma2));
end
