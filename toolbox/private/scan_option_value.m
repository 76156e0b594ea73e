function value = scan_option_value(fname, name, value, kind, choices)
% The value of the option NAME of the function FNAME, checked as KIND:
%   'choice'    text, one of the cell array CHOICES in any case: returned as written there
%   'real'      a real scalar, returned as double
%   'finite'    a finite real scalar, returned as double
%   'positive'  a positive, finite real scalar, returned as double
%   'count'     a whole number >= 0, or Inf, returned as double
%   'threads'   a whole number >= 1, returned as double; [] (the default) gives 0, every core
  id = ['quor:' fname ':' name];
  switch kind
    case 'choice'
      value = check_choice(id, name, value, choices);
      return;
    case 'threads'
      if isnumeric(value) && isempty(value)
        value = 0;
      elseif ~check_real_scalar(value) || ~(value >= 1) || value ~= round(value) || ~isfinite(value)
        error(id, 'threads must be a whole number >= 1');
      end
    case 'count'
      if ~check_real_scalar(value) || ~(value >= 0) || value ~= round(value)
        error(id, 'count must be a whole number >= 0 (Inf: every point)');
      end
    case 'real'
      if ~check_real_scalar(value)
        error(id, '%s must be a real scalar', name);
      end
    case 'finite'
      if ~check_real_scalar(value) || ~isfinite(value)
        error(id, '%s must be a finite real scalar', name);
      end
    case 'positive'
      if ~check_real_scalar(value) || ~(value > 0) || ~isfinite(value)
        error(id, '%s must be a positive real scalar', name);
      end
  end
  value = double(value);
end
