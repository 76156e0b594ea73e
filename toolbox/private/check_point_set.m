function A = check_point_set(A, name)
% A point set for register_points: a real, full, finite numeric matrix with a column or more,
% returned as double. NAME is the argument's name in the messages and the error identifier.
  id = ['quor:register_points:' name];
  if ~isnumeric(A)
    error(id, '%s must be a numeric matrix, one point per row (not a %s)', name, class(A));
  end
  if ~isreal(A)
    error(id, '%s must be real, not complex', name);
  end
  if issparse(A)
    error(id, '%s must be full, not sparse', name);
  end
  if ndims(A) ~= 2
    error(id, '%s must be a matrix of two dimensions, one point per row', name);
  end
  A = double(A);
  if ~all(isfinite(A(:)))
    error(id, '%s must hold no NaN or Inf', name);
  end
  if size(A, 2) == 0
    error(id, '%s has no columns', name);
  end
end
