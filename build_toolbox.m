function varargout = build_toolbox(outdir, varargin)
%BUILD_TOOLBOX  Build the toolbox with this host's own mex command, without CMake.
%   build_toolbox
%   build_toolbox(outdir)
%   build_toolbox(outdir, 'zlib', zlibdir, 'zlibname', name, 'verbose', true)
%   [built, skipped] = build_toolbox(...)
%
%   Run it at the MATLAB or Octave prompt (from any folder). It compiles every plug-in of the
%   toolbox (those of the list mex/plugins.txt, which the CMake build reads too) with mex, as
%   C++17 and without fused multiply-add (the kernels promise the bits of their arithmetic), into
%   the folder outdir, and copies the help M-files (and class folders) beside them; afterwards
%   addpath(outdir) is all the host needs. The default outdir is build-<mexext>/toolbox in the
%   folder of this file, for example build-mex/toolbox on Octave and build-mexa64/toolbox on 64-bit
%   Linux MATLAB.
%
%   outdir then holds the same files as the toolbox folder of the CMake build. In MATLAB the
%   orthindex builder is the class constructor @orthindex/orthindex; on Octave, which does not let
%   compiled code call "class", it is @orthindex/private/orthindex, called by the constructor
%   M-file @orthindex/orthindex.m. The engines private to the M-code functions land in private/.
%   The M-files of toolbox/octave/ and toolbox/matlab/ belong to that host: this host's land in
%   outdir itself, the other host's nowhere. One with a file of both hosts at its place lands after
%   that file's text, its help: toolbox/octave/@orthindex/orthindex.m, the constructor's code,
%   lands as @orthindex/orthindex.m after the help in toolbox/@orthindex/orthindex.m.
%
%   On Octave the plug-ins are built for Octave (QUOR_HOST_OCTAVE); on MATLAB with the 32-bit
%   compatible array API (-compatibleArrayDims, which defines MX_COMPAT_32), and with
%   mex/mexversion.cpp in the 32-bit Linux and macOS builds. The volume plug-ins link zlib: the
%   system's by default (-lz); where the compiler does not find it, give with 'zlib' a folder that
%   holds include/zlib.h and lib/ with the library, and with 'zlibname' the library's name when it
%   is not z (for example 'zlib' on Windows). Where the compiler finds libdeflate (Debian package
%   libdeflate-dev), they also link it (-ldeflate), which inflates and deflates the voxels of
%   compressed volumes; a printed line says which. With GCC or clang, register_points' engine is
%   compiled at -O3 and, on x86, its kernels also with -mavx2 and -mavx512f (it picks the widest
%   the processor runs). 'verbose', true shows every compiler command.
%
%   A plug-in whose sources are not in this copy of the sources is skipped with a printed line.
%   A plug-in that fails to compile is reported, the others are still built, and the function then
%   raises an error naming the ones that failed.
%
%   built and skipped are cell arrays with the names of the plug-ins built and skipped; called
%   without outputs it returns nothing. A relative outdir is taken from the current folder, and the
%   printed lines name the absolute folder.

  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(root, ['build-' mexext()], 'toolbox');
  end
  opts = struct('zlib', '', 'zlibname', 'z', 'verbose', false);
  if mod(numel(varargin), 2) ~= 0
    error('build_toolbox: options come in pairs: build_toolbox(outdir, ''zlib'', zlibdir)');
  end
  for i = 1:2:numel(varargin)
    if ~ischar(varargin{i}) || ~isfield(opts, varargin{i})
      error('build_toolbox: unknown option; the options are ''zlib'', ''zlibname'' and ''verbose''');
    end
    opts.(varargin{i}) = varargin{i + 1};
  end

  % The plug-ins and the sources of each (the gateway mex/<name>.cpp, then those of the cores it
  % links), its libraries and its place: the list mex/plugins.txt, which the CMake build reads too.
  % The host layer mex/mexhost.cpp goes into every plug-in; each source's folder is on the include
  % path of its plug-in.
  plugins = read_plugin_list(fullfile(root, 'mex', 'plugins.txt'));
  % Sources compiled with flags of their own where the compiler is GCC or clang: the loops of
  % register_points' engine vectorise at -O3 (not at the -O2 of a host's default flags), and on x86
  % its kernels are built once more for each wider instruction set, picked when it runs (not on
  % Windows, whose GCC assumes a stack alignment that wide vectors do not get).
  source_flags = {
    'reg/',                         {'-O3'},      false
    'reg/estep_kernels_avx2.cpp',   {'-mavx2'},   true
    'reg/estep_kernels_avx512.cpp', {'-mavx512f'}, true
  };

  host = host_settings(opts);
  restore = host.setup(); %#ok<NASGU> (restores the compiler environment when the function ends)
  objdir = tempname();
  cleanup = onCleanup(@() remove_folder(objdir)); %#ok<NASGU>
  make_folder(outdir);
  outdir = absolute_folder(outdir);
  fprintf('Building the toolbox into %s (%s, .%s plug-ins)\n', outdir, host.name, mexext());
  host = with_libdeflate(host, objdir, root);

  cache = struct('key', {{}}, 'object', {{}});
  built = {};
  skipped = {};
  failed = {};
  for p = 1:numel(plugins)
    name = plugins(p).name;
    sources = [plugins(p).sources, {'mex/mexhost.cpp'}, host.extra_sources];
    missing = sources(cellfun(@(s) exist(fullfile(root, s), 'file') ~= 2, sources));
    if ~isempty(missing)
      fprintf('  %-18s skipped: %s is not in these sources\n', name, missing{1});
      skipped{end + 1} = name; %#ok<AGROW>
      continue;
    end
    % reg/ holds the threads' fixed partition that compiled engines share.
    includes = unique([{fullfile(root, 'mex'), fullfile(root, 'reg')}, ...
                       cellfun(@(s) fileparts(fullfile(root, s)), sources, 'UniformOutput', false)]);
    try
      objects = cell(1, numel(sources));
      for s = 1:numel(sources)
        flags = {};
        for f = 1:size(source_flags, 1)
          if strncmp(sources{s}, source_flags{f, 1}, numel(source_flags{f, 1})) && ...
             (host.wide_kernels || ~source_flags{f, 3})
            flags = [flags, source_flags{f, 2}]; %#ok<AGROW>
          end
        end
        [objects{s}, cache] = compile(host, cache, objdir, fullfile(root, sources{s}), includes, flags);
      end
      switch plugins(p).place
        case 'class'
          target = fullfile(outdir, host.builder_folder(name), name);
        case 'private'
          target = fullfile(outdir, 'private', name);
        otherwise
          target = fullfile(outdir, name);
      end
      make_folder(fileparts(target));
      libs = {};
      for l = 1:numel(plugins(p).libraries)
        libs = [libs, host.libraries.(plugins(p).libraries{l})]; %#ok<AGROW>
      end
      host.link(target, objects, libs);
      fprintf('  %-18s built\n', name);
      built{end + 1} = name; %#ok<AGROW>
    catch err
      fprintf('  %-18s FAILED: %s\n', name, err.message);
      failed{end + 1} = name; %#ok<AGROW>
    end
  end

  copied = copy_toolbox_mfiles(fullfile(root, 'toolbox'), outdir, host.folder);
  fprintf('plug-ins built: %d, skipped: %d; M-files copied: %d. To use the toolbox:\n  addpath(''%s'')\n', ...
          numel(built), numel(skipped), copied, outdir);
  if ~isempty(failed)
    error('build_toolbox: these plug-ins failed to build: %s', strjoin(failed, ', '));
  end
  outputs = {built, skipped};
  varargout = outputs(1:nargout);
end

% The plug-ins of the list `file` (its head says its form): a structure array with the fields name,
% place ('.', 'private' or 'class'), sources (the gateway, then the sources of its cores, each once)
% and libraries (those of its cores), in the order of the list.
function plugins = read_plugin_list(file)
  if exist(file, 'file') ~= 2
    error('build_toolbox: the list of the plug-ins, %s, is not in these sources', file);
  end
  lines = regexp(fileread(file), '\r?\n', 'split');
  cores = struct('name', {}, 'libraries', {}, 'sources', {});
  plugins = struct('name', {}, 'place', {}, 'sources', {}, 'libraries', {});
  for i = 1:numel(lines)
    fields = regexp(strtrim(regexprep(lines{i}, '#.*', '')), '\s+', 'split');
    if isempty(fields{1})
      continue;
    end
    if strcmp(fields{1}, 'core') && numel(fields) >= 4
      cores(end + 1) = struct('name', fields{2}, 'libraries', {split_values(fields{3})}, ...
                              'sources', {fields(4:end)}); %#ok<AGROW>
    elseif strcmp(fields{1}, 'plugin') && numel(fields) == 4 && any(strcmp(fields{3}, {'.', 'private', 'class'}))
      plugin = struct('name', fields{2}, 'place', fields{3}, ...
                      'sources', {{['mex/' fields{2} '.cpp']}}, 'libraries', {{}});
      for name = split_values(fields{4})
        core = cores(strcmp({cores.name}, name{1}));
        if isempty(core)
          error('build_toolbox: %s, line %d: the core %s is not listed above it', file, i, name{1});
        end
        plugin.sources = append_new(plugin.sources, core.sources);
        plugin.libraries = append_new(plugin.libraries, core.libraries);
      end
      plugins(end + 1) = plugin; %#ok<AGROW>
    else
      error('build_toolbox: %s, line %d: not a line of the list: %s', file, i, strtrim(lines{i}));
    end
  end
end

% The cell row `list` with those of `values` it does not hold yet after it, in their order.
function list = append_new(list, values)
  for i = 1:numel(values)
    if ~any(strcmp(list, values{i}))
      list{end + 1} = values{i}; %#ok<AGROW>
    end
  end
end

% The values of a field of the list: split at commas, '-' for none.
function values = split_values(field)
  values = {};
  if ~strcmp(field, '-')
    values = regexp(field, ',', 'split');
  end
end

% The absolute name of the existing folder `folder`, so that the printed addpath line works from
% any folder.
function folder = absolute_folder(folder)
  if exist('OCTAVE_VERSION', 'builtin') == 5
    folder = make_absolute_filename(folder);
  else
    back = cd(folder);
    folder = pwd();
    cd(back);
  end
end

% What differs between the hosts: the flags, how a source is compiled and how a plug-in is linked.
function host = host_settings(opts)
  zlib = {};
  if ~isempty(opts.zlib)
    zlib = {['-I' fullfile(opts.zlib, 'include')], ['-L' fullfile(opts.zlib, 'lib')]};
  end
  host.libraries.zlib = [zlib, {['-l' opts.zlibname]}];
  host.libraries.threads = {'-pthread'};
  host.source_flags = @(flags) flags;
  host.wide_kernels = ~ispc;
  host.extra_sources = {};
  % 64-bit file offsets: a 32-bit build could not open volumes of 2 GiB or more.
  host.defines = {'-D_FILE_OFFSET_BITS=64'};
  verbose = {};
  if opts.verbose
    verbose = {'-v'};
  end
  if exist('OCTAVE_VERSION', 'builtin') == 5
    host.name = ['Octave ' OCTAVE_VERSION()];
    host.folder = 'octave';
    host.wide_kernels = host.wide_kernels && ...
        ~isempty(regexp(feval('__octave_config_info__', 'canonical_host_type'), '^(x86_64|i[3-6]86)', 'once'));
    % Octave refuses "class" from compiled code: the constructor is an M-file that calls the
    % builder as its private function.
    host.builder_folder = @(name) fullfile(['@' name], 'private');
    host.setup = @octave_flags;
    host.compile = @(source, object, includes, defines) ...
        run_mex([{'-c', '-DQUOR_HOST_OCTAVE'}, defines, verbose, strcat('-I', includes), {source, '-o', object}]);
    host.object = @(folder, base) fullfile(folder, [base '.o']);
    host.link = @(target, objects, libs) ...
        run_mex([{'-o', [target '.' mexext()]}, verbose, objects, libs]);
  else
    host.name = ['MATLAB ' version()];
    host.folder = 'matlab';
    host.wide_kernels = host.wide_kernels && ~strcmp(computer('arch'), 'maca64');
    host.builder_folder = @(name) ['@' name];   % the builder is the constructor itself
    host.setup = @() [];
    % The 32-bit compatible array API: sizes and indices in 32 bits, the _700 entry points.
    api = '-compatibleArrayDims';
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if ~isempty(compiler) && ~isempty(strfind(compiler.Manufacturer, 'Microsoft'))
      host.libraries.threads = {};   % the C++ runtime brings the threads
      % /fp:precise forms no fused multiply-add (Visual Studio 2022 and later). register_points'
      % engine keeps its baseline kernels (it picks the wider ones with GCC and clang only).
      flags = 'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise';
      suffix = '.obj';
      host.source_flags = @(flags) {};
    else
      flags = ['CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off' x87_off()];
      suffix = '.o';
      host.source_flags = @(flags) {['CXXFLAGS=$CXXFLAGS ' strjoin(flags, ' ')]};
      if ispc
        suffix = '.obj';
      end
    end
    [~, maxsize] = computer();
    if ~ispc && maxsize < 2^32
      % 32-bit Linux and macOS MATLAB look for mexVersion beside mexFunction.
      host.extra_sources = {'mex/mexversion.cpp'};
    end
    host.compile = @(source, object, includes, defines) ...
        run_mex([{'-c', api, flags, '-outdir', fileparts(object)}, defines, verbose, strcat('-I', includes), {source}]);
    host.object = @(folder, base) fullfile(folder, [base suffix]);
    host.link = @(target, objects, libs) matlab_link([{api}, verbose], target, objects, libs);
  end
end

function matlab_link(flags, target, objects, libs)
  [folder, name] = fileparts(target);
  run_mex([flags, {'-outdir', folder, '-output', name}, objects, libs]);
end

% Octave's mkoctfile takes the compiler flags from the environment: C++17 and no fused multiply-add
% are added to the host's own flags for the length of the build.
function restore = octave_flags()
  old = getenv('CXXFLAGS');
  base = old;
  if isempty(base)
    base = strtrim(mkoctfile('-p', 'CXXFLAGS'));
  end
  setenv('CXXFLAGS', [base ' -std=c++17 -ffp-contract=off' x87_off()]);
  restore = onCleanup(@() restore_variable('CXXFLAGS', old));
end

% On 32-bit x86, SSE2 arithmetic: the x87 unit's extended precision would change the functions' bits.
function flags = x87_off()
  [arch, maxsize] = computer();
  flags = '';
  if maxsize < 2^32 && ~isempty(regexp(arch, '86|^PCWIN$|^MACI$', 'once'))
    flags = ' -msse2 -mfpmath=sse';
  end
end

function restore_variable(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end

% Compiles a source once per set of include folders, with the flags of its own (a cell, maybe
% empty); the objects of each compilation live in a folder of their own, since sources of
% different folders share names (mex/gauss_expand.cpp and gauss/gauss_expand.cpp).
function [object, cache] = compile(host, cache, objdir, source, includes, flags)
  key = strjoin([{source}, includes], char(10));
  hit = find(strcmp(cache.key, key), 1);
  if ~isempty(hit)
    object = cache.object{hit};
    return;
  end
  folder = fullfile(objdir, sprintf('%d', numel(cache.key) + 1));
  make_folder(folder);
  [~, base] = fileparts(source);
  object = host.object(folder, base);
  extra = {};
  if ~isempty(flags)
    extra = host.source_flags(flags);
  end
  host.compile(source, object, includes, [host.defines, extra]);
  cache.key{end + 1} = key;
  cache.object{end + 1} = object;
end

% The voxel blocks of compressed volumes are inflated and deflated with libdeflate where the compiler
% finds it, which the probe that the CMake build and the package's Makefile compile too tells (here as
% a plug-in): then every source is compiled with QUOR_HAVE_LIBDEFLATE=1 and the plug-ins that link
% zlib link libdeflate beside it.
function host = with_libdeflate(host, objdir, root)
  folder = fullfile(objdir, 'libdeflate');
  make_folder(folder);
  source = fullfile(root, 'cmake', 'libdeflate_probe.cpp');
  libs = [host.libraries.zlib, {'-ldeflate'}];
  if exist('OCTAVE_VERSION', 'builtin') == 5
    % Octave's mex lets the compiler write to the terminal; mkoctfile through the shell does not.
    tool = fullfile(OCTAVE_HOME(), 'bin', 'mkoctfile');
    if exist(tool, 'file') ~= 2
      tool = 'mkoctfile';
    end
    command = sprintf('"%s" --mex -DQUOR_PROBE_MEX -o "%s" "%s"%s 2>&1', tool, fullfile(folder, ['probe.' mexext()]), ...
                      source, sprintf(' "%s"', libs{:}));
    [status, ~] = system(command);
    found = status == 0;
  else
    try
      evalc('host.compile(source, host.object(folder, ''libdeflate_probe''), {}, {''-DQUOR_PROBE_MEX''}); host.link(fullfile(folder, ''probe''), {host.object(folder, ''libdeflate_probe'')}, libs);');
      found = true;
    catch
      found = false;
    end
  end
  if found
    host.defines = [host.defines, {'-DQUOR_HAVE_LIBDEFLATE=1'}];
    host.libraries.zlib = libs;
    fprintf('  compressed volumes: libdeflate for the voxel blocks, zlib for the rest\n');
  else
    fprintf('  compressed volumes: zlib alone (libdeflate not found)\n');
  end
end

% Runs the host's mex command; a failed build raises an error on both hosts.
function run_mex(args)
  if exist('OCTAVE_VERSION', 'builtin') == 5
    status = mex(args{:});
    if status ~= 0
      error('mex exited with status %d', status);
    end
  else
    mex(args{:});
  end
end

% Copies the M-files of the toolbox folder `from` into `to`; those below from/<host> (host being
% 'octave' or 'matlab') go to the same place below `to` itself, those of the other host nowhere. A
% host's M-file with a file of both hosts at its place lands after that file's text (the help,
% written once). Returns how many were copied.
function count = copy_toolbox_mfiles(from, to, host)
  hosts = {'octave', 'matlab'};
  joined = {};
  if exist(fullfile(from, host), 'dir') == 7
    joined = mfiles_below(fullfile(from, host), '');
    joined = joined(cellfun(@(f) exist(fullfile(from, f), 'file') == 2, joined));
  end
  count = 0;
  for file = mfiles_below(from, '', hosts)
    target = fullfile(to, file{1});
    make_folder(fileparts(target));
    if any(strcmp(joined, file{1}))
      write_bytes(target, [read_bytes(fullfile(from, file{1})); uint8(10); ...
                           read_bytes(fullfile(from, host, file{1}))]);
    else
      copyfile(fullfile(from, file{1}), target);
    end
    count = count + 1;
  end
  if exist(fullfile(from, host), 'dir') == 7
    for file = setdiff(mfiles_below(fullfile(from, host), ''), joined)
      target = fullfile(to, file{1});
      make_folder(fileparts(target));
      copyfile(fullfile(from, host, file{1}), target);
      count = count + 1;
    end
  end
end

% The M-files below the folder `from`, as paths relative to it with `prefix` in front, leaving out
% the subfolders named in `skip` (if given).
function files = mfiles_below(from, prefix, skip)
  if nargin < 3
    skip = {};
  end
  files = {};
  entries = dir(from);
  for i = 1:numel(entries)
    e = entries(i);
    if e.isdir
      if ~any(strcmp(e.name, [{'.', '..'}, skip]))
        files = [files, mfiles_below(fullfile(from, e.name), [prefix e.name '/'])]; %#ok<AGROW>
      end
    elseif numel(e.name) > 2 && strcmp(e.name(end - 1:end), '.m')
      files{end + 1} = [prefix e.name]; %#ok<AGROW>
    end
  end
end

function bytes = read_bytes(file)
  fid = fopen(file, 'r');
  bytes = fread(fid, Inf, '*uint8');
  fclose(fid);
end

function write_bytes(file, bytes)
  fid = fopen(file, 'w');
  if fid < 0
    error('build_toolbox: cannot write %s', file);
  end
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function make_folder(folder)
  if exist(folder, 'dir') ~= 7
    mkdir(folder);
  end
end

function remove_folder(folder)
  if exist(folder, 'dir') == 7
    rmdir(folder, 's');
  end
end
