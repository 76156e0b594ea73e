function opts = check_options(args, M, D)
% The name-value options of register_points, checked, with their defaults. Names and text values
% are case-insensitive; M is the number of moving points (the bound of rank), D the dimension (of
% the starting rotations).
  opts = struct('method', 'rigid', 'outliers', 0.1, 'maxIterations', 1000, 'tolerance', 1e-6, ...
                'normalize', true, 'scale', true, 'reflection', false, 'beta', 2, 'lambda', 3, ...
                'rank', 'auto', 'sigma2', [], 'engine', 'auto', 'verbose', false, ...
                'correspondence', false, 'starts', 1, 'accelerate', true, 'threads', []);
  names = fieldnames(opts);
  if mod(numel(args), 2) ~= 0
    error('quor:register_points:options', ...
          'options come in name-value pairs: register_points(X, Y, ''method'', ''affine'', ...)');
  end
  for i = 1:2:numel(args)
    name = text_of(args{i});
    if ~ischar(name) || (~isrow(name) && ~isempty(name))
      error('quor:register_points:options', 'option names must be text (option %d is a %s)', ...
            (i + 1) / 2, class(name));
    end
    k = find(strcmpi(names, name), 1);
    if isempty(k)
      error('quor:register_points:options', 'unknown option "%s"; the options are %s', name, ...
            strjoin(names', ', '));
    end
    opts.(names{k}) = check_option(names{k}, args{i + 1}, M, D);
  end
end

function value = check_option(name, value, M, D)
  id = ['quor:register_points:' name];
  switch name
    case 'method'
      value = check_choice(id, name, value, {'rigid', 'affine', 'nonrigid'});
    case 'engine'
      value = check_choice(id, name, value, {'auto', 'direct', 'cut', 'fgt'});
    case 'outliers'
      if ~check_real_scalar(value) || ~(value >= 0 && value < 1)
        error(id, 'outliers (the weight w) must be a real scalar with 0 <= w < 1');
      end
      value = double(value);
    case 'maxIterations'
      if ~check_real_scalar(value) || ~(value >= 0) || value ~= round(value)
        error(id, 'maxIterations must be a whole number >= 0');
      end
      value = double(value);
    case 'rank'
      text = text_of(value);
      if ischar(text) && strcmpi(text, 'auto')
        value = 'auto';
        return;
      end
      if ~check_real_scalar(value) || ~(value >= 0 && value <= M) || value ~= round(value)
        error(id, 'rank must be "auto" or a whole number from 0 to M = %d', M);
      end
      value = double(value);
    case 'threads'
      if isnumeric(value) && isempty(value)
        value = [];
        return;
      end
      if ~check_real_scalar(value) || ~(value >= 1) || value ~= round(value) || ~isfinite(value)
        error(id, 'threads must be a whole number >= 1 (or [] for every core)');
      end
      value = double(value);
    case 'starts'
      value = check_starts(id, value, D);
    case {'tolerance', 'beta', 'lambda', 'sigma2'}
      if strcmp(name, 'sigma2') && isnumeric(value) && isempty(value)
        value = [];
        return;
      end
      if ~check_real_scalar(value) || ~(value > 0) || ~isfinite(value)
        if strcmp(name, 'sigma2')
          error(id, 'sigma2 must be a positive real scalar (or [] for the default from the data)');
        end
        error(id, '%s must be a positive real scalar', name);
      end
      value = double(value);
    otherwise   % the logical switches
      if ~((islogical(value) || isnumeric(value)) && isscalar(value) && isreal(value) ...
           && (value == 0 || value == 1))
        error(id, '%s must be true or false', name);
      end
      value = logical(value);
  end
end

% A number of starting rotations (a whole number >= 1), or the rotations themselves, D-by-D-by-K.
function value = check_starts(id, value, D)
  if check_real_scalar(value)
    if ~(value >= 1) || value ~= round(value) || ~isfinite(value)
      error(id, 'starts must be a whole number >= 1 or a %d-by-%d-by-K array of rotations', D, D);
    end
    value = double(value);
    return;
  end
  if ~isnumeric(value) || ~isreal(value) || issparse(value) || ndims(value) > 3 ...
     || size(value, 1) ~= D || size(value, 2) ~= D || isempty(value) || ~all(isfinite(value(:)))
    error(id, 'starts must be a whole number >= 1 or a %d-by-%d-by-K array of rotations', D, D);
  end
  value = double(value);
  for k = 1:size(value, 3)
    R = value(:, :, k);
    if norm(R' * R - eye(D), 1) > 1e-6
      error(id, 'starts(:, :, %d) is not a rotation: its columns are not orthonormal', k);
    end
  end
end

function value = text_of(value)
  if isa(value, 'string') && isscalar(value)
    value = char(value);
  end
end
