function sz = scan_grid(fname, sz, name)
% The grid size argument NAME of the function FNAME as a 1-by-3 double: two or three whole numbers
% >= 0, the voxels along x, y and z (two: one plane, as size() gives for it), each within the hosts'
% 32-bit dimensions.
  if ~(isnumeric(sz) || islogical(sz)) || ~isreal(sz) || issparse(sz) || ~any(numel(sz) == [2 3]) ...
     || ~all(isfinite(sz(:))) || ~all(sz(:) >= 0) || ~all(sz(:) == round(sz(:)))
    error(['quor:' fname ':' name], '%s must be two or three whole numbers >= 0, the voxels along x, y and z', name);
  end
  if any(sz(:) > 2147483647)
    error(['quor:' fname ':' name], '%s must be at most 2147483647 voxels along each axis', name);
  end
  sz = double(sz(:)');
  if numel(sz) == 2
    sz(3) = 1;
  end
end
