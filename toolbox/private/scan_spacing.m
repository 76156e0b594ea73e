function spacing = scan_spacing(fname, spacing, name)
% The voxel spacing argument NAME of the function FNAME as a 1-by-3 double: three positive, finite
% real numbers, millimetres along x, y and z.
  if ~(isnumeric(spacing) || islogical(spacing)) || ~isreal(spacing) || issparse(spacing) ...
     || numel(spacing) ~= 3 || ~all(isfinite(spacing(:))) || ~all(spacing(:) > 0)
    error(['quor:' fname ':' name], '%s must be three positive numbers, millimetres along x, y and z', name);
  end
  spacing = double(spacing(:)');
end
