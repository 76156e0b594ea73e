function files = toolbox_files(folder, prefix)
  % FILES = toolbox_files(FOLDER, PREFIX): the plug-ins and M-files below FOLDER, as paths relative to
  % it with PREFIX in front (CMake's own folders left out).
  files = {};
  entries = dir(folder);
  for i = 1:numel(entries)
    e = entries(i);
    if e.isdir && ~any(strcmp(e.name, {'.', '..', 'CMakeFiles'}))
      files = [files, toolbox_files(fullfile(folder, e.name), [prefix e.name '/'])];
    elseif ~e.isdir && (is_plugin(e.name) || (numel(e.name) > 2 && strcmp(e.name(end - 1:end), '.m')))
      files{end + 1} = [prefix e.name];
    end
  end
end

function yes = is_plugin(file)
  yes = numel(file) > numel(mexext()) && strcmp(file(end - numel(mexext()):end), ['.' mexext()]);
end
