function check_build_script(root, outdir, expected)
  % check_build_script(ROOT, OUTDIR, EXPECTED): runs ROOT/build_toolbox.m into a fresh OUTDIR and
  % raises an error unless it built every plug-in named in EXPECTED (those CMake builds), copied
  % every M-file of ROOT/toolbox and left the compiler environment as it found it.
  if exist(outdir, 'dir') == 7
    confirm_recursive_rmdir(false);
    rmdir(outdir, 's');
  end
  addpath(root);
  flags = getenv('CXXFLAGS');
  [built, skipped] = build_toolbox(outdir);
  if ~strcmp(getenv('CXXFLAGS'), flags)
    error('check_build_script: build_toolbox changed CXXFLAGS to "%s"', getenv('CXXFLAGS'));
  end
  missing = setdiff(expected, built);
  if ~isempty(missing)
    error('check_build_script: CMake builds %s, build_toolbox did not', strjoin(missing, ', '));
  end
  for i = 1:numel(built)
    if exist(fullfile(outdir, [built{i} '.' mexext()]), 'file') == 0
      error('check_build_script: %s reported built, but its plug-in is not in %s', built{i}, outdir);
    end
  end
  sources = mfiles(fullfile(root, 'toolbox'), '');
  copies = mfiles(outdir, '');
  if ~isequal(sort(sources), sort(copies))
    error('check_build_script: the M-files of the toolbox folder were not all copied');
  end
  printf('build_toolbox built %d plug-ins (%d skipped) and copied %d M-files\n', numel(built), ...
         numel(skipped), numel(copies));
end

% The M-files below FOLDER, as paths relative to it.
function files = mfiles(folder, prefix)
  files = {};
  entries = dir(folder);
  for i = 1:numel(entries)
    e = entries(i);
    if e.isdir && ~any(strcmp(e.name, {'.', '..'}))
      files = [files, mfiles(fullfile(folder, e.name), [prefix e.name '/'])];
    elseif ~e.isdir && numel(e.name) > 2 && strcmp(e.name(end - 1:end), '.m')
      files{end + 1} = [prefix e.name];
    end
  end
end
