function check_installed(folder)
  % check_installed(FOLDER): the toolbox installed in FOLDER runs from there. Raises an error (and
  % so ends Octave with a non-zero status) on the first thing that is wrong.
  addpath(folder);
  plugins = dir(fullfile(folder, ['*.' mexext()]));
  for i = 1:numel(plugins)
    [~, name] = fileparts(plugins(i).name);
    if ~strcmp(which(name), fullfile(folder, plugins(i).name))
      error('check_installed: %s resolves to "%s", not to the installed plug-in', name, which(name));
    end
  end
  [P1, Pt1] = mixture_estep([0; 1], 0, 0.5, 0);
  if ~isequal(P1, 2) || ~isequal(Pt1, [1; 1])
    error('check_installed: mixture_estep from the installed folder gives wrong sums');
  end
  if isempty(strfind(help('mixture_estep'), '[P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)'))
    error('check_installed: the installed help of mixture_estep is missing');
  end
  % The kd-tree class: its constructor, and the builder it reaches, from the installed @orthindex.
  if ~strcmp(which('orthindex'), fullfile(folder, '@orthindex', 'orthindex.m'))
    error('check_installed: orthindex resolves to "%s", not to the installed class', which('orthindex'));
  end
  t = orthindex([0; 2]);
  if ~isa(t, 'orthindex') || ~isequal(orthindex_nearest(t, [1.9; -1]), [2; 1])
    error('check_installed: the installed orthindex class does not build or answer');
  end
  if isempty(strfind(help('orthindex'), 't = orthindex(points)'))
    error('check_installed: the installed help of orthindex is missing');
  end
  % The M-code functions, and the private helpers they call, from the installed folder.
  if ~strcmp(which('register_points'), fullfile(folder, 'register_points.m'))
    error('check_installed: register_points resolves to "%s", not to the installed M-file', ...
          which('register_points'));
  end
  [Z1, Z2] = ndgrid(0:4, 0:3);
  Z = [Z1(:), Z2(:), mod(Z1(:) .* Z2(:), 3)];
  [T, YT] = register_points(Z + [0.3, -0.2, 0.1], Z, 'engine', 'cut');
  if ~strcmp(T.method, 'rigid') || max(max(abs(YT - Z - [0.3, -0.2, 0.1]))) > 1e-6
    error('check_installed: register_points from the installed folder does not register');
  end
  % The engine private to register_points, from the installed private folder.
  here = cd(fullfile(folder, 'private'));
  restore = onCleanup(@() cd(here));
  if ~strcmp(which('reg_engine'), fullfile(folder, 'private', ['reg_engine.' mexext()]))
    error('check_installed: reg_engine resolves to "%s", not to the installed private plug-in', which('reg_engine'));
  end
  [P1, Pt1] = reg_engine('sums', [0; 1], 0, 0.5, 0, 0, 2);
  if abs(P1 - 2) > 1e-14 || ~isequal(Pt1, [1; 1])
    error('check_installed: reg_engine from the installed folder gives wrong sums');
  end
  clear restore;
  privates = dir(fullfile(folder, 'private', ['*.' mexext()]));
  builders = dir(fullfile(folder, '@*', '**', ['*.' mexext()]));
  printf('the installed toolbox in %s runs: %d plug-ins, %d of them in class folders, %d private\n', folder, ...
         numel(plugins) + numel(builders) + numel(privates), numel(builders), numel(privates));
end
