function yes = check_real_scalar(value)
% True for a real, full numeric or logical scalar: what a numeric option may be before its range
% is checked.
  yes = (isnumeric(value) || islogical(value)) && isscalar(value) && isreal(value) && ~issparse(value);
end
