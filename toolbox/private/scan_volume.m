function scan_volume(fname, V)
% Raises the error of the function FNAME unless V is a volume it takes: a real, full numeric or
% logical array of at most three dimensions.
  id = ['quor:' fname ':V'];
  if ~(isnumeric(V) || islogical(V))
    error(id, 'V must be a numeric or logical array (not a %s)', class(V));
  end
  if ~isreal(V)
    error(id, 'V must be real, not complex');
  end
  if issparse(V)
    error(id, 'V must be full, not sparse');
  end
  if ndims(V) > 3
    error(id, 'V must be a volume of at most three dimensions (it has %d)', ndims(V));
  end
end
