function map = scan_transform(fname, T)
% The transformation T as WARP_POINTS takes it, in three dimensions, checked for the function FNAME
% and reduced to what its compiled engine reads: the kind ("rigid" for the rigid family, or
% "nonrigid") and the fields warp_points uses. Only the first element of a structure array counts,
% the method is read by its leading characters, case-sensitively, and every numeric field but Y
% must be a real, full double array, all as warp_points reads them; here the values must also be
% finite, and for "nonrigid" beta and normal.yscale positive, so that no voxel gets NaN.
  id = ['quor:' fname ':T'];
  if ~isstruct(T)
    error(id, 'T must be a transformation structure, as register_points returns (not a %s)', class(T));
  end
  if isempty(T)
    error(id, 'T must be a transformation structure, as register_points returns (not an empty one)');
  end
  T = T(1);
  if ~isfield(T, 'method')
    error(id, 'T has no field method');
  end
  method = T.method;
  if ~ischar(method) || ~isrow(method)
    error(id, 'T.method must be text');
  end
  nonrigid = strncmp(method, 'nonrigid', 8);
  if ~nonrigid && ~strncmp(method, 'rigid', 5) && ~strncmp(method, 'affine', 6)
    error(id, 'T.method must begin with "rigid", "affine" or "nonrigid", as warp_points reads it (not "%s")', method);
  end
  if nonrigid
    Y = T_field(id, T, 'T', 'Y', NaN, 3, false);
    K = size(Y, 1);
    beta = T_field(id, T, 'T', 'beta', 1, 1, true);
    W = T_field(id, T, 'T', 'W', K, 3, true);
    Yorig = T_field(id, T, 'T', 'Yorig', K, 3, true);
  end
  s = T_field(id, T, 'T', 's', 1, 1, true);
  if ~nonrigid
    R = T_field(id, T, 'T', 'R', 3, 3, true);
  end
  t = T_field(id, T, 'T', 't', 3, 1, true);
  if ~nonrigid
    map = struct('kind', 'rigid', 's', s, 'R', R, 't', t);
    return;
  end
  if ~isfield(T, 'normal')
    error(id, 'T has no field normal');
  end
  if ~isstruct(T.normal) || isempty(T.normal)
    error(id, 'T.normal must be a structure');
  end
  normal = T.normal(1);
  xd = T_field(id, normal, 'T.normal', 'xd', 1, 3, true);
  yd = T_field(id, normal, 'T.normal', 'yd', 1, 3, true);
  xscale = T_field(id, normal, 'T.normal', 'xscale', 1, 1, true);
  yscale = T_field(id, normal, 'T.normal', 'yscale', 1, 1, true);
  if ~(beta > 0)
    error(id, 'T.beta must be positive');
  end
  if ~(yscale > 0)
    error(id, 'T.normal.yscale must be positive');
  end
  map = struct('kind', 'nonrigid', 'W', W, 'Yorig', Yorig, 'beta', beta, 'xd', xd, 'yd', yd, ...
               'xscale', xscale, 'yscale', yscale);
end

% The field NAME of the structure S (called OWNER in the messages): ROWS-by-COLS (NaN: any number of
% rows), finite, and a real, full double array when DOUBLE is true (any numeric class otherwise).
function value = T_field(id, S, owner, name, rows, cols, double_only)
  if ~isfield(S, name)
    error(id, '%s has no field %s', owner, name);
  end
  value = S.(name);
  full_name = [owner '.' name];
  if double_only
    if ~isa(value, 'double') || ~isreal(value) || issparse(value)
      error(id, '%s must be a real, full double array', full_name);
    end
  elseif ~isnumeric(value)
    error(id, '%s must be a numeric array', full_name);
  end
  if ndims(value) ~= 2 || size(value, 2) ~= cols || (~isnan(rows) && size(value, 1) ~= rows)
    if isnan(rows)
      wanted = sprintf('have %d columns, one per axis of the volume', cols);
    else
      wanted = sprintf('be %d-by-%d', rows, cols);
    end
    error(id, '%s must %s (it is %s)', full_name, wanted, strjoin(arrayfun(@num2str, size(value), ...
          'UniformOutput', false), '-by-'));
  end
  if double_only && ~all(isfinite(value(:)))
    error(id, '%s must hold no NaN or Inf', full_name);
  end
end
