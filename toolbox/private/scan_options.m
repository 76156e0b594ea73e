function opts = scan_options(fname, args, opts)
% The name-value options of the function FNAME: each name one of the fields of OPTS (whose values
% are the defaults), in any case; MATLAB string scalars count as text. The values are returned as
% given, for the caller to check.
  id = ['quor:' fname ':options'];
  names = fieldnames(opts);
  if mod(numel(args), 2) ~= 0
    error(id, 'options come in name-value pairs: %s(..., ''%s'', value)', fname, names{1});
  end
  for i = 1:2:numel(args)
    name = args{i};
    if isa(name, 'string') && isscalar(name)
      name = char(name);
    end
    if ~ischar(name) || ~isrow(name)
      error(id, 'option names must be text (option %d is a %s)', (i + 1) / 2, class(name));
    end
    k = find(strcmpi(names, name), 1);
    if isempty(k)
      error(id, 'unknown option "%s"; the options are %s', name, strjoin(names', ', '));
    end
    opts.(names{k}) = args{i + 1};
  end
end
