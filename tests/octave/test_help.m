% The help of the toolbox: every function listed below whose plug-in is in the toolbox folder has a
% help text that names its call form, the help M-file beside it does not hide the plug-in, and
% Contents.m lists every function.

% The call form each help text shows: one line per documented function. A plug-in without a line is
% named in a note (its help is still to be written).
call_forms = {
  "mixture_estep",     "[P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)"
  "mixture_estep_cut", "[P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)"
  "mixture_bestmatch", "match = mixture_bestmatch(X, Y, sigma2, w)"
  "warp_points",       "B = warp_points(Z, T)"
  "gauss_expand",      "[xc, A_k] = gauss_expand(x, w, sigma, ignored, K, p)"
  "gauss_evaluate",    "v = gauss_evaluate(y, xc, A_k, sigma, e)"
};

toolbox = fileparts (which ("mixture_estep"));
plugins = dir (fullfile (toolbox, ["*." mexext()]));
expect_true (numel (plugins) >= rows (call_forms), "the toolbox folder holds the plug-ins");
for i = 1:numel (plugins)
  [~, name] = fileparts (plugins(i).name);
  row = find (strcmp (call_forms(:, 1), name));
  if (isempty (row))
    printf ("note  %s: no help text yet\n", name);
    continue;
  end
  expect_equal (which (name), fullfile (toolbox, plugins(i).name),
                sprintf ("%s: the plug-in, not the help M-file, is called", name));
  text = help (name);
  expect_true (strncmp (strtrim (text), upper (name), numel (name)),
               sprintf ("%s: the help starts with the name", name));
  expect_true (! isempty (strfind (text, call_forms{row, 2})),
               sprintf ("%s: the help names its call form", name));
end

% Every help M-file sits beside its plug-in: a help file alone would run as an empty script.
mfiles = dir (fullfile (toolbox, "*.m"));
for i = 1:numel (mfiles)
  [~, name] = fileparts (mfiles(i).name);
  if (! strcmp (name, "Contents"))
    expect_true (isfile (fullfile (toolbox, [name "." mexext()])),
                 sprintf ("%s.m: a plug-in of that name beside it", name));
  end
end

% Contents.m lists the thirteen functions, and `help <toolbox folder>` shows it.
functions = {"loadNeuroVolume", "saveNeuroVolume", "loadBlockVolume", "saveBlockVolume", ...
             "mixture_estep", "mixture_estep_cut", "mixture_bestmatch", "warp_points", ...
             "gauss_expand", "gauss_evaluate", "orthindex", "orthindex_nearest", "orthindex_range"};
contents = fileread (fullfile (toolbox, "Contents.m"));
for i = 1:numel (functions)
  expect_true (! isempty (regexp (contents, ["\n%   " functions{i} " +- "], "once")),
               sprintf ("Contents.m lists %s", functions{i}));
end
[~, folder] = fileparts (toolbox);
expect_true (! isempty (strfind (evalc ("help (folder)"), "Quor toolbox")),
             sprintf ("help %s shows Contents.m", folder));
