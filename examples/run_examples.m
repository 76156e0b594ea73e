function run_examples(figure_dir)
%RUN_EXAMPLES  Run every example_*.m of this folder, each printing what it found.
%   run_examples
%   run_examples(figure_dir)
%
%   The toolbox must be on the path (addpath build/toolbox, or pkg load quor). The registration
%   examples save their before-and-after figures as PNG files in figure_dir, made when missing; by
%   default that is a fresh temporary folder (the examples print the file names), so that a run
%   never writes into the sources or an installed folder. An example that fails stops the run with
%   its error.

  here = fileparts(mfilename('fullpath'));
  toolbox = fileparts(which('mixture_estep'));
  if isempty(toolbox)
    error('run_examples: the toolbox is not on the path; addpath the toolbox folder (build/toolbox) first');
  end
  if nargin < 1
    figure_dir = tempname();
  end
  examples = dir(fullfile(here, 'example_*.m'));
  for i = 1:numel(examples)
    [~, name] = fileparts(examples(i).name);
    fprintf('==== %s\n', name);
    run_example(fullfile(here, examples(i).name), figure_dir);
    fprintf('\n');
  end
end

% Each example runs in a workspace of its own, where figure_dir names the folder for its figures.
function run_example(file, figure_dir) %#ok<INUSD>
  run(file);
end
