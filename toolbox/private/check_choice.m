function value = check_choice(id, name, value, choices)
% VALUE as one of the cell array CHOICES, matched in any case and returned as written there; text
% given as a string scalar counts. Otherwise raises ID: "<name> must be "a", "b" or "c"".
  if isa(value, 'string') && isscalar(value)
    value = char(value);
  end
  if ischar(value) && isrow(value)
    k = find(strcmpi(choices, value), 1);
    if ~isempty(k)
      value = choices{k};
      return;
    end
  end
  quoted = strcat('"', choices, '"');
  error(id, '%s must be %s or %s', name, strjoin(quoted(1:end - 1), ', '), quoted{end});
end
