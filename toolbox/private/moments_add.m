function acc = moments_add(acc, more)
% The moments of two groups of rows together (see moments_from_sums). A group whose moments lack
% the full y~ y~' (the Gauss transform of a rigid registration forms only its trace) makes it empty.
  for f = {'n0', 'nx', 'ny', 'nxy', 'nyy_trace', 'nxx'}
    acc.(f{1}) = acc.(f{1}) + more.(f{1});
  end
  if isempty(acc.nyy) || isempty(more.nyy)
    acc.nyy = [];
  else
    acc.nyy = acc.nyy + more.nyy;
  end
end
