function check_build_script(root, outdir, expected, reference)
  % check_build_script(ROOT, OUTDIR, EXPECTED, REFERENCE): runs ROOT/build_toolbox.m into a fresh
  % OUTDIR and raises an error unless it built every plug-in named in EXPECTED (those CMake builds),
  % left the compiler environment as it found it, and made the toolbox folder REFERENCE of the CMake
  % build again: the same plug-ins and M-files at the same places (the class builder in its class
  % folder, the host's own M-files without their host folder), the M-files byte for byte.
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
  made = toolbox_files(outdir, '');
  [~, names] = cellfun(@fileparts, made(cellfun(@is_plugin, made)), 'UniformOutput', false);
  absent = setdiff(built, names);
  if ~isempty(absent)
    error('check_build_script: %s reported built, but its plug-in is not in %s', absent{1}, outdir);
  end
  wanted = toolbox_files(reference, '');
  if ~isequal(sort(made), sort(wanted))
    error('check_build_script: %s differs from the CMake build''s %s:\n  only there: %s\n  only here: %s', ...
          outdir, reference, strjoin(setdiff(wanted, made), ', '), strjoin(setdiff(made, wanted), ', '));
  end
  for i = 1:numel(made)
    if ~is_plugin(made{i}) && ~strcmp(fileread(fullfile(outdir, made{i})), fileread(fullfile(reference, made{i})))
      error('check_build_script: %s differs from the one of the CMake build', made{i});
    end
  end
  same_compressed_files(outdir, reference);
  printf('build_toolbox built %d plug-ins (%d skipped) and copied %d M-files, as the CMake build\n', ...
         numel(built), numel(skipped), numel(made) - numel(names));
end

function yes = is_plugin(file)
  yes = numel(file) > numel(mexext()) && strcmp(file(end - numel(mexext()):end), ['.' mexext()]);
end

% The volume plug-ins of both folders write the same compressed bytes: both builds found libdeflate,
% or both did without it. Each folder writes in an Octave of its own: plug-ins of one name loaded from
% two folders into one process share their library code.
function same_compressed_files(outdir, reference)
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  folders = {outdir, reference};
  files = cell(2, 2);
  for i = 1:2
    files(i, :) = {[tempname() '.nii.gz'], [tempname() '.inr.gz']};
    script = sprintf(['addpath(''%s''); v = single(reshape(mod(0:5999, 97), 30, 20, 10)); ' ...
                      'evalc(''saveNeuroVolume(''''%s'''', v); saveBlockVolume(''''%s'''', double(v));'');'], ...
                     folders{i}, files{i, 1}, files{i, 2});
    [status, output] = system(sprintf('"%s" --no-gui --norc --quiet --eval "%s"', octave, script));
    if status ~= 0
      error('check_build_script: saving with %s failed: %s', folders{i}, output);
    end
  end
  bytes = cellfun(@read_bytes, files, 'UniformOutput', false);
  cellfun(@delete, files);
  for k = 1:2
    if ~isequal(bytes{1, k}, bytes{2, k})
      error('check_build_script: the %s files of %s differ from those of the CMake build', ...
            files{1, k}(end - 5:end), outdir);
    end
  end
end

function bytes = read_bytes(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('check_build_script: %s was not written', file);
  end
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end
