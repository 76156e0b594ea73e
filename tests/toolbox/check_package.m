function check_package(tarball, prefix, figure_dir, reference)
  % check_package(TARBALL, PREFIX, FIGURE_DIR, REFERENCE): installs the Octave package TARBALL as a
  % user does, into PREFIX/share with its architecture folder in PREFIX/lib (the split of a
  % system-wide install), with a package list of its own in PREFIX; then checks it after
  % "pkg load quor": the architecture folder holds the files of the build's toolbox folder REFERENCE
  % (the M-files byte for byte), its INDEX names what it installs, the examples run (their figures
  % in FIGURE_DIR), and "pkg test quor" runs the toolbox's suites against the installed plug-ins
  % without a failure; last it uninstalls it.
  % Raises an error on the first thing that is wrong. The line "==== installed" ends the output of
  % the install (the compiler's), which the ctest script reads for warnings.
  pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
  pkg('local_list', fullfile(prefix, 'octave_packages'));
  pkg('install', '-local', '-verbose', tarball);
  printf('==== installed\n');
  pkg('load', 'quor');

  local = pkg('list');
  local = local(cellfun(@(p) strcmp(p.name, 'quor'), local));
  if numel(local) ~= 1
    error('check_package: pkg lists %d packages named quor', numel(local));
  end
  info = local{1};
  arch = fileparts(which('mixture_estep'));
  if ~strncmp(arch, fullfile(prefix, 'lib'), numel(fullfile(prefix, 'lib')))
    error('check_package: mixture_estep resolves to %s, not into the architecture folder', which('mixture_estep'));
  end

  % The same toolbox folder as the build's: the same plug-ins and M-files at the same places.
  made = toolbox_files(arch, '');
  wanted = toolbox_files(reference, '');
  if ~isequal(sort(made), sort(wanted))
    error('check_package: %s differs from the build''s %s:\n  only there: %s\n  only here: %s', ...
          arch, reference, strjoin(setdiff(wanted, made), ', '), strjoin(setdiff(made, wanted), ', '));
  end
  for i = 1:numel(made)
    if strcmp(made{i}(end - 1:end), '.m') && ~strcmp(fileread(fullfile(arch, made{i})), fileread(fullfile(reference, made{i})))
      error('check_package: %s differs from the one of the build', made{i});
    end
  end

  % INDEX: every function it names is there, and every plug-in and class of the package is named.
  described = pkg('describe', '-verbose', 'quor');
  provides = [described{1}.provides{:}];
  named = [provides.functions];
  for i = 1:numel(named)
    if isempty(which(named{i})) || isempty(strfind(which(named{i}), prefix))
      error('check_package: INDEX names %s, which the package does not hold ("%s")', named{i}, which(named{i}));
    end
  end
  plugins = dir(fullfile(arch, ['*.' mexext()]));
  classes = dir(fullfile(arch, '@*'));
  mfiles = dir(fullfile(arch, '*.m'));
  shipped = unique([regexprep({plugins.name}, ['\.' mexext() '$'], ''), regexprep({classes.name}, '^@', ''), ...
                    setdiff(regexprep({mfiles.name}, '\.m$', ''), {'Contents'}), {'quor_selftest'}]);
  if ~isequal(sort(named), sort(shipped))
    error('check_package: INDEX names %s; the package holds %s', strjoin(sort(named), ', '), strjoin(sort(shipped), ', '));
  end

  % DESCRIPTION names every function of the INDEX (it takes them from Contents.m too).
  text = regexprep(described{1}.description, '\s+', ' ');
  for i = 1:numel(named)
    if isempty(regexp(text, ['\<' named{i} '\>'], 'once'))
      error('check_package: DESCRIPTION does not name %s: "%s"', named{i}, text);
    end
  end

  check_examples(fullfile(info.dir, 'examples'), arch, figure_dir);

  tested = evalc('pkg test quor');
  printf('%s', tested);
  if isempty(regexp(tested, 'PASS +[1-9]', 'once')) || isempty(regexp(tested, 'FAIL +0\n', 'once'))
    error('check_package: pkg test quor did not pass');
  end

  pkg('uninstall', 'quor');
  if exist(info.dir, 'dir') || exist(fileparts(arch), 'dir')
    error('check_package: pkg uninstall left %s or %s behind', info.dir, fileparts(arch));
  end
  printf('the package installs %d plug-ins, runs its examples and passes its suites\n', numel(plugins) + 1);
end
