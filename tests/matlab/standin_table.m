function standin_table(toolbox, folder)
% STANDIN_TABLE(TOOLBOX, FOLDER) writes the table of calls that the stand-in host (quor_mex_host)
% runs through the MATLAB configuration of the plug-ins, a good call and a bad one for each of the
% thirteen functions, and runs every call here in Octave against the plug-ins in TOOLBOX. FOLDER
% receives cases.bin (the calls), octave.bin (what each call printed, raised and returned here) and
% the folders octave/ and standin/, each with the same input files, in which the two hosts run.
  addpath(toolbox);
  warning('off', 'backtrace');  % a warning is one line, as the stand-in host records it
  dirs = {fullfile(folder, 'octave'), fullfile(folder, 'standin')};
  for k = 1:2
    if exist(dirs{k}, 'dir')
      rmdir(dirs{k}, 's');
    end
    mkdir(dirs{k});
  end
  here = pwd();
  restore = onCleanup(@() cd(here));

  % The input files, the same in both folders.
  volume = uint16(reshape(0:59, 3, 4, 5) * 1000);
  field = reshape(single(1:72) / 7, 3, 4, 2, 3);
  for k = 1:2
    cd(dirs{k});
    saveNeuroVolume('volume.nii.gz', volume, [0.5 1 2]);
    saveBlockVolume('volume.inr.gz', double(volume), [1 2 3]);
    write_claiming_gigabytes('huge.nii');
    write_two_volumes('two_volumes.nii');
  end

  X = [0 0 0; 1 0 0; 0 1 0; 0 0 1; 1 1 1; 0.5 0.2 0.9];
  Y = X(1:5, :) * 0.9 + 0.05;
  rigid = struct('method', 'rigid', 's', 2, 'R', [0 -1 0; 1 0 0; 0 0 1], 't', [1; 2; 3]);
  nonrigid = struct('method', 'nonrigid', 'Y', Y, 'beta', 2, 'W', Y / 10, 'Yorig', Y, 's', 1, 't', [0; 0; 0], ...
                    'normal', struct('xd', [0 0 0], 'yd', [0 0 0], 'xscale', 1, 'yscale', 1));
  x = [X'; 0.1 0.2 0.3 0.4 0.5 0.6];
  cd(dirs{1});
  [xc, A_k] = gauss_expand(x(:, 1:5), 1:5, 0.7, [], 2, 4);
  points = [X; X + 2; X * 3];
  tree = orthindex(points);

  % name, function, nargout, inputs, files the call writes
  cases = {
    'loadNeuroVolume, a compressed volume', 'loadNeuroVolume', 2, {'volume.nii.gz', 1}, {}
    'loadNeuroVolume, a missing file', 'loadNeuroVolume', 1, {'missing.nii'}, {}
    'loadNeuroVolume, 400 bytes claiming gigabytes', 'loadNeuroVolume', 1, {'huge.nii'}, {}
    'loadNeuroVolume, the first of two volumes', 'loadNeuroVolume', 1, {'two_volumes.nii'}, {}
    'saveNeuroVolume, a uint16 volume', 'saveNeuroVolume', 0, {'saved.nii', volume, [1 2 3]}, {'saved.nii'}
    'saveNeuroVolume, two components', 'saveNeuroVolume', 0, {'two.nii', ones(2, 2, 2, 2)}, {}
    'loadBlockVolume, a compressed volume', 'loadBlockVolume', 2, {'volume.inr.gz'}, {}
    'loadBlockVolume, a missing file', 'loadBlockVolume', 1, {'missing.inr'}, {}
    'saveBlockVolume, a vector field of singles', 'saveBlockVolume', 0, {'field.inr.gz', field, int8([1 2 3])}, {'field.inr.gz'}
    'saveBlockVolume, a cell for an image', 'saveBlockVolume', 0, {'cell.inr.gz', {1}}, {}
    'mixture_estep, four outputs', 'mixture_estep', 4, {X, Y, 0.3, 0.1}, {}
    'mixture_estep, too few inputs', 'mixture_estep', 1, {X, Y}, {}
    'mixture_estep_cut, four outputs', 'mixture_estep_cut', 4, {X, Y, 0.3, 0.1, 1e-3}, {}
    'mixture_estep_cut, other column counts', 'mixture_estep_cut', 1, {X, Y(:, 1:2), 0.3, 0.1, 1e-3}, {}
    'mixture_bestmatch, the matches', 'mixture_bestmatch', 1, {X, Y, 0.3, 0.1}, {}
    'mixture_bestmatch, two outputs', 'mixture_bestmatch', 2, {X, Y, 0.3, 0.1}, {}
    'warp_points, rigid', 'warp_points', 1, {X, rigid}, {}
    'warp_points, nonrigid', 'warp_points', 1, {X, nonrigid}, {}
    'warp_points, no method', 'warp_points', 0, {X, rmfield(rigid, 'method')}, {}
    'gauss_expand, the model', 'gauss_expand', 2, {x, 1:6, 0.7, [], 3, 4}, {}
    'gauss_expand, more clusters than points', 'gauss_expand', 2, {x, 1:6, 0.7, [], 7}, {}
    'gauss_evaluate, at the sources', 'gauss_evaluate', 1, {x(:, 1:5), xc, A_k, 0.7}, {}
    'gauss_evaluate, centres of another dimension', 'gauss_evaluate', 1, {x(:, 1:5), xc(1:2, :), A_k, 0.7}, {}
    'orthindex, a tree of double points', 'orthindex', 1, {points}, {}
    'orthindex, a cell', 'orthindex', 0, {{1}}, {}
    'orthindex_nearest, indices and points', 'orthindex_nearest', 2, {tree, single(Y * 2.5)}, {}
    'orthindex_nearest, points of two coordinates', 'orthindex_nearest', 0, {tree, Y(:, 1:2)}, {}
    'orthindex_range, one box', 'orthindex_range', 2, {tree, [0 1.5; 0 1.5; 0 1.5]}, {}
    'orthindex_range, three boxes', 'orthindex_range', 1, {tree, cat(3, [0 1 2; 0 0 0; 1 1 1], [1 2 3; 5 5 5; 9 9 9])}, {}
    'orthindex_range, a box of the wrong size', 'orthindex_range', 0, {tree, [0 1; 0 1]}, {}
  };

  table = fopen(fullfile(folder, 'cases.bin'), 'w');
  results = fopen(fullfile(folder, 'octave.bin'), 'w');
  fwrite(table, size(cases, 1), 'uint32');
  for c = 1:size(cases, 1)
    [name, fn, nout, inputs, files] = cases{c, :};
    put_text(table, name);
    put_text(table, fn);
    fwrite(table, nout, 'int32');
    fwrite(table, numel(inputs), 'uint32');
    for k = 1:numel(inputs)
      put_value(table, inputs{k});
    end
    fwrite(table, numel(files), 'uint32');
    for k = 1:numel(files)
      put_text(table, files{k});
    end
    put_text(results, name);
    put_result(results, fn, nout, inputs);
  end
  fclose(table);
  fclose(results);
end

% Runs one call here and records it as the stand-in host does: the printed text, the error (without
% the function name Octave puts before it), the last warning, and each requested output.
function put_result(fid, fn, nout, inputs)
  outputs = cell(1, nout);
  failure = [];
  lastwarn('', '');
  printed = evalc('try, [outputs{1:nout}] = feval(fn, inputs{:}); catch failure, end');
  [warning_text, warning_id] = lastwarn();
  % Octave shows the warning among the printed lines; the stand-in host records it apart.
  if ~isempty(warning_text)
    printed = strrep(printed, sprintf('warning: %s\n', warning_text), '');
  end
  put_text(fid, printed);
  fwrite(fid, ~isempty(failure), 'uint8');
  if isempty(failure)
    put_text(fid, '');
  else
    put_text(fid, strip_name(failure.message, fn));
  end
  put_text(fid, warning_id);
  put_text(fid, strip_name(warning_text, fn));
  if ~isempty(failure)
    nout = 0;
  end
  fwrite(fid, nout, 'uint32');
  for k = 1:nout
    put_value(fid, outputs{k});
  end
end

function text = strip_name(text, fn)
  prefix = [fn ': '];
  if strncmp(text, prefix, numel(prefix))
    text = text(numel(prefix) + 1:end);
  end
end

function put_text(fid, text)
  fwrite(fid, numel(text), 'uint32');
  fwrite(fid, double(text), 'uint8');
end

% A value in the stand-in's form: kind, class, dimensions, then the elements.
function put_value(fid, v)
  if isobject(v)
    kind = 3;
    name = class(v);
    v = struct(v);
  elseif isstruct(v)
    kind = 1;
    name = 'struct';
  elseif iscell(v)
    kind = 2;
    name = 'cell';
  else
    kind = 0;
    name = class(v);
  end
  fwrite(fid, kind, 'uint8');
  put_text(fid, name);
  fwrite(fid, ndims(v), 'uint32');
  fwrite(fid, size(v), 'uint64');
  if kind == 0
    if ischar(v)
      fwrite(fid, double(v(:)), 'uint16');
    elseif islogical(v)
      fwrite(fid, double(v(:)), 'uint8');
    else
      fwrite(fid, v(:), class(v));
    end
  elseif kind == 2
    for k = 1:numel(v)
      put_value(fid, v{k});
    end
  else
    names = fieldnames(v);
    fwrite(fid, numel(names), 'uint32');
    for f = 1:numel(names)
      put_text(fid, names{f});
    end
    for k = 1:numel(v)
      for f = 1:numel(names)
        put_value(fid, v(k).(names{f}));
      end
    end
  end
end

% A plain .nii of two 2 x 2 x 2 uint8 volumes (the first is returned, with a warning).
function write_two_volumes(name)
  saveNeuroVolume(name, uint8(reshape(1:8, 2, 2, 2)), [1 1 1]);
  fid = fopen(name, 'r+');
  fseek(fid, 40, 'bof');
  fwrite(fid, [4 2 2 2 2], 'int16');
  fseek(fid, 0, 'eof');
  fwrite(fid, 9:16, 'uint8');
  fclose(fid);
end

% A plain .nii of 400 bytes whose header announces 1024 x 1024 x 1023 single voxels (4 GiB).
function write_claiming_gigabytes(name)
  saveNeuroVolume(name, zeros(2, 2, 2, 'single'), [1 1 1]);
  fid = fopen(name, 'r+');
  fseek(fid, 42, 'bof');
  fwrite(fid, [1024 1024 1023], 'int16');
  fseek(fid, 0, 'eof');
  fwrite(fid, zeros(1, 400 - ftell(fid)), 'uint8');
  fclose(fid);
end
