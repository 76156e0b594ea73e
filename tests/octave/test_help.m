% The help of the toolbox: every plug-in in the toolbox folder, every class folder there and every
% M-code function built on them has a help text that starts with its name, names its call form and
% shows a short example right after the call forms; the help M-file beside a plug-in does not hide
% it; Contents.m lists every function and lookfor finds the kd-tree.

% The plug-ins, from the list that the builds read (mex/plugins.txt; the package ships it beside
% this suite): the name and the place in the toolbox folder of each.
here = fileparts (which ("test_help"));
list = fullfile (here, "plugins.txt");
if (! isfile (list))
  list = fullfile (here, "..", "..", "mex", "plugins.txt");
end
listed = regexp (fileread (list), '(?m)^plugin\s+(\S+)\s+(\S+)', "tokens");
listed = vertcat (listed{:});
expect_true (rows (listed) > 13, sprintf ("%s lists the plug-ins", list));
public = listed(! strcmp (listed(:, 2), "private"), 1)';
private = listed(strcmp (listed(:, 2), "private"), 1)';

% The call form each help text shows: one line per function. A plug-in or class that lands without
% a line here (and without its help) fails below.
call_forms = {
  "loadNeuroVolume",   "[I, spacing] = loadNeuroVolume(filename, verbose)"
  "saveNeuroVolume",   "saveNeuroVolume(filename, image, spacing)"
  "loadBlockVolume",   "[I, spacing] = loadBlockVolume(filename)"
  "saveBlockVolume",   "saveBlockVolume(filename, I, spacing)"
  "mixture_estep",     "[P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)"
  "mixture_estep_cut", "[P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)"
  "mixture_bestmatch", "match = mixture_bestmatch(X, Y, sigma2, w)"
  "warp_points",       "B = warp_points(Z, T)"
  "gauss_expand",      "[xc, A_k] = gauss_expand(x, w, sigma, ignored, K, p)"
  "gauss_evaluate",    "v = gauss_evaluate(y, xc, A_k, sigma, e)"
  "orthindex",         "t = orthindex(points)"
  "orthindex_nearest", "[idx, pts] = orthindex_nearest(t, q)"
  "orthindex_range",   "[idx, pts] = orthindex_range(t, r)"
  "register_points",   "[T, YT, info] = register_points(X, Y)"
  "surface_points",    "P = surface_points(V, spacing)"
  "displacement_field", "F = displacement_field(T, size, spacing)"
  "warp_volume",       "W = warp_volume(V, spacing, T, outSize, outSpacing)"
};
% The M-code functions of the toolbox folder (functions, not help files of a plug-in).
mcode = {"register_points", "surface_points", "displacement_field", "warp_volume"};

toolbox = fileparts (which ("mixture_estep"));
plugins = dir (fullfile (toolbox, ["*." mexext()]));
classes = dir (fullfile (toolbox, "@*"));
found = [regexprep({plugins.name}, ['\.' mexext() '$'], ""), regexprep({classes.name}, "^@", "")];
% What lands in the toolbox folder is what the list names, and the other way round.
expect_equal (sort (found), sort (public), "the plug-ins and classes in the toolbox folder are those of the list");
names = [found, mcode];
for i = 1:numel (names)
  name = names{i};
  row = find (strcmp (call_forms(:, 1), name));
  expect_true (! isempty (row), sprintf ("%s: a call form in the table of this suite", name));
  if (i <= numel (plugins))
    expect_equal (which (name), fullfile (toolbox, plugins(i).name),
                  sprintf ("%s: the plug-in, not the help M-file, is called", name));
  end
  try
    text = help (name);
  catch
    text = "";  % "help: '<name>' is not documented"
  end
  expect_true (strncmp (strtrim (text), upper (name), numel (name)),
               sprintf ("%s: a help text that starts with the name", name));
  if (! isempty (row))
    expect_true (! isempty (strfind (text, call_forms{row, 2})),
                 sprintf ("%s: the help names its call form", name));
  end
  % The call forms first, then a short example, and the full description and messages below it.
  lines = regexp (text, "\n", "split");
  blank = find (cellfun (@(l) isempty (strtrim (l)), lines), 1);
  after = strtrim (lines{min (blank + 1, numel (lines))});
  expect_true (strncmp (after, "Example", 7), sprintf ("%s: an example right after the call forms", name));
  ends = find (cellfun (@(l) isempty (strtrim (l)), lines(blank + 1:end)), 1);
  expect_true (! isempty (ends) && ends <= 8, sprintf ("%s: an example of a few lines", name));
  listed = regexp (text, "\n *(Messages|Errors)", "once");
  expect_true (isempty (listed) || listed > strfind (text, "Example")(1),
               sprintf ("%s: the messages below the example", name));
end

% lookfor reads the first help sentence: it finds the kd-tree functions by what they do.
for query = {{"kd-tree", {"orthindex_nearest", "orthindex_range"}}, ...
             {"nearest neighbour", {"orthindex_nearest"}}, {"neighbor", {"orthindex_nearest"}}, ...
             {"range search", {"orthindex_range"}}}
  found = lookfor (query{1}{1});
  expect_true (all (ismember (query{1}{2}, found)), sprintf ("lookfor %s finds %s", query{1}{1},
                                                             strjoin (query{1}{2}, " and ")));
end
% Every function of the table is in the toolbox folder: no help for a function that is not there.
for i = 1:rows (call_forms)
  expect_true (any (strcmp (names, call_forms{i, 1})),
               sprintf ("%s: in the toolbox folder", call_forms{i, 1}));
end

% Every help M-file sits beside its plug-in: a help file alone would run as an empty script. The
% M-code functions are functions, with no plug-in of their name.
mfiles = dir (fullfile (toolbox, "*.m"));
for i = 1:numel (mfiles)
  [~, name] = fileparts (mfiles(i).name);
  if (any (strcmp (name, mcode)))
    expect_true (strncmp (fileread (fullfile (toolbox, mfiles(i).name)), "function ", 9)
                 && ! isfile (fullfile (toolbox, [name "." mexext()])),
                 sprintf ("%s.m: an M-code function", name));
  elseif (! strcmp (name, "Contents"))
    expect_true (isfile (fullfile (toolbox, [name "." mexext()])),
                 sprintf ("%s.m: a plug-in of that name beside it", name));
  end
end

% The plug-ins private to the M-code functions sit in private/; those that have a help of their own
% have their help M-file beside them, which starts with the name and names the call form.
for i = 1:numel (private)
  expect_true (isfile (fullfile (toolbox, "private", [private{i} "." mexext()])),
               sprintf ("private %s: in the toolbox's private folder", private{i}));
end
private_forms = {
  "reg_engine", "[P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)"
};
for i = 1:rows (private_forms)
  name = private_forms{i, 1};
  where = fullfile (toolbox, "private", name);
  expect_true (isfile ([where "." mexext()]), sprintf ("private %s: in the toolbox's private folder", name));
  text = "";
  if (isfile ([where ".m"]))
    text = strjoin (regexprep (regexp (fileread ([where ".m"]), "(?m)^%.*$", "match"), "^% ?", ""), "\n");
  end
  expect_true (strncmp (strtrim (text), upper (name), numel (name)),
               sprintf ("private %s: a help M-file that starts with the name", name));
  expect_true (! isempty (strfind (text, private_forms{i, 2})), sprintf ("private %s: the help names its call form", name));
end

% Contents.m lists the thirteen functions and the M-code ones, and `help <toolbox folder>` shows it.
functions = [public, mcode];
expect_equal (numel (public), 13, "the list names the thirteen functions besides the private engines");
contents = fileread (fullfile (toolbox, "Contents.m"));
for i = 1:numel (functions)
  expect_true (! isempty (regexp (contents, ["\n%   " functions{i} " +- "], "once")),
               sprintf ("Contents.m lists %s", functions{i}));
end
[~, folder] = fileparts (toolbox);
shown = evalc ("help (folder)");
expect_true (! isempty (strfind (shown, "Quor toolbox")), sprintf ("help %s shows Contents.m", folder));
for words = {"kd-tree", "nearest neighbour", "range search"}
  expect_true (! isempty (strfind (shown, words{1})), sprintf ("help %s names the %s", folder, words{1}));
end
