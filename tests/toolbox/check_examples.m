function check_examples(examples, toolbox, figure_dir)
  % check_examples(EXAMPLES, TOOLBOX, FIGURE_DIR): runs EXAMPLES/run_examples against the toolbox
  % folder TOOLBOX and raises an error unless every example ran to its end and the registration
  % examples wrote their figures into FIGURE_DIR as PNG files; then that an example run on its own
  % writes its figure into a fresh temporary folder and nothing into the folder it runs in.
  if exist(figure_dir, 'dir') == 7
    confirm_recursive_rmdir(false);
    rmdir(figure_dir, 's');
  end
  addpath(toolbox);
  addpath(examples);
  run_examples(figure_dir);
  for name = {'example_1_rigid_registration', 'example_2_nonrigid_registration', 'example_6_scan_to_scan'}
    file = fullfile(figure_dir, [name{1} '.png']);
    fid = fopen(file, 'r');
    if fid < 0
      error('check_examples: %s is missing', file);
    end
    signature = fread(fid, 8, 'uint8=>uint8')';
    fclose(fid);
    if ~isequal(signature, uint8([137 80 78 71 13 10 26 10]))
      error('check_examples: %s is not a PNG file', file);
    end
  end

  here = pwd();
  work = tempname();
  mkdir(work);
  cd(work);
  printed = evalc('run_alone(fullfile(examples, ''example_2_nonrigid_registration.m''))');
  cd(here);
  left = dir(work);
  if numel(left) > 2
    error('check_examples: an example run on its own wrote %s into the folder it ran in', left(3).name);
  end
  rmdir(work);
  file = regexp(printed, 'figure: ([^\n]+)', 'tokens', 'once');
  if isempty(file) || ~isfile(file{1}) || ~strncmp(file{1}, tempdir(), numel(tempdir()))
    error('check_examples: an example run on its own did not write its figure into a temporary folder:\n%s', printed);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(fileparts(file{1}), 's');
end

% An example run as a user runs it, in a workspace without figure_dir.
function run_alone(file)
  run(file);
end
