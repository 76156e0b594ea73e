% build_toolbox.m on a small copy of the sources (the variable repo names the real ones): the lines it
% prints for a plug-in it builds, for plug-ins whose sources are missing and for one that does not
% compile, the error that follows, the M-files it copies (those of a host folder for this host
% only, without that folder), its option errors and its errors about the list of the plug-ins.

tree = tempname ();
for folder = {"mex", "cpd", "toolbox", "toolbox/@thing", "toolbox/octave/@hosted", "toolbox/matlab/@hosted", ...
              "toolbox/@joined", "toolbox/octave/@joined", "toolbox/matlab/@joined"}
  mkdir (fullfile (tree, folder{1}));
end
% The CPD kernels, and of the gateways only mixture_estep and a broken warp_points.
copyfile (fullfile (repo, "cpd", "*"), fullfile (tree, "cpd"));
for file = {"build_toolbox.m", "mex/plugins.txt", "mex/mexhost.cpp", "mex/mexhost.hpp", ...
            "mex/cpd_gateway.hpp", "mex/mixture_estep.cpp", "toolbox/mixture_estep.m", ...
            "toolbox/Contents.m"}
  copyfile (fullfile (repo, file{1}), fullfile (tree, file{1}));
end
fid = fopen (fullfile (tree, "mex", "warp_points.cpp"), "w");
fputs (fid, "this is not C++\n");
fclose (fid);
fid = fopen (fullfile (tree, "toolbox", "@thing", "thing.m"), "w");
fputs (fid, "function t = thing ()\n  t = class (struct (), 'thing');\nend\n");
fclose (fid);
for host = {"octave", "matlab"}
  fid = fopen (fullfile (tree, "toolbox", host{1}, "@hosted", "hosted.m"), "w");
  fprintf (fid, "%% the constructor for %s\n", host{1});
  fclose (fid);
end
% A help of both hosts, with each host's code to follow it.
fid = fopen (fullfile (tree, "toolbox", "@joined", "joined.m"), "w");
fputs (fid, "% the help of joined\n");
fclose (fid);
for host = {"octave", "matlab"}
  fid = fopen (fullfile (tree, "toolbox", host{1}, "@joined", "joined.m"), "w");
  fprintf (fid, "function joined ()\n  %% %s\nend\n", host{1});
  fclose (fid);
end
fid = fopen (fullfile (tree, "toolbox", "notes.txt"), "w");
fputs (fid, "not an M-file\n");
fclose (fid);

out = fullfile (tree, "out", "toolbox");
addpath (tree);
failure = "(no error)";
printed = evalc ("try, build_toolbox (out); catch err, failure = err.message; end");
lines = strsplit (printed, "\n");

expected = {
  sprintf("Building the toolbox into %s (Octave %s, .mex plug-ins)", out, OCTAVE_VERSION ())
  "  loadNeuroVolume    skipped: mex/loadNeuroVolume.cpp is not in these sources"
  "  mixture_estep      built"
  "  mixture_estep_cut  skipped: mex/mixture_estep_cut.cpp is not in these sources"
  "  warp_points        FAILED: mex exited with status 1"
  "  gauss_expand       skipped: mex/gauss_expand.cpp is not in these sources"
  "  orthindex_range    skipped: mex/orthindex_range.cpp is not in these sources"
  "plug-ins built: 1, skipped: 15; M-files copied: 5. To use the toolbox:"
  sprintf("  addpath('%s')", out)
};
for i = 1:numel (expected)
  expect_true (any (strcmp (lines, expected{i})), sprintf ("prints \"%s\"", expected{i}));
end
expect_equal (failure, "build_toolbox: these plug-ins failed to build: warp_points",
              "a plug-in that does not compile is an error after the others are built");

expect_equal (sort (cellstr (ls (out))), sort ({"@hosted"; "@joined"; "@thing"; "Contents.m"; "mixture_estep.m"; ["mixture_estep." mexext()]}),
              "the plug-in built and the M-files copied, nothing else");
expect_true (isfile (fullfile (out, "@thing", "thing.m")), "class folders are copied");
expect_equal (fileread (fullfile (out, "@hosted", "hosted.m")), "% the constructor for octave\n",
              "the M-files of toolbox/octave land without that folder; those of toolbox/matlab not at all");
expect_equal (fileread (fullfile (out, "@joined", "joined.m")), "% the help of joined\n\nfunction joined ()\n  % octave\nend\n",
              "an M-file of toolbox/octave lands after the file of both hosts at its place");
expect_equal (cellstr (ls (fullfile (out, "@joined"))), {"joined.m"}, "the joined file alone");
addpath (out);
expect_equal (mixture_estep ([0; 1], 0, 0.5, 0), 2, "the plug-in it built runs");
rmpath (out);

% Typed at the prompt as a new user would: a relative folder and no semicolon. The printed lines
% name the absolute folder, and nothing is displayed as "ans" (the broken gateway is gone, so the
% build succeeds and returns).
delete (fullfile (tree, "mex", "warp_points.cpp"));
here = pwd ();
cd (tree);
printed = evalc ("build_toolbox (fullfile ('out', 'relative'))");
cd (here);
relative = fullfile (tree, "out", "relative");
lines = strsplit (printed, "\n");
expect_true (any (strcmp (lines, sprintf ("Building the toolbox into %s (Octave %s, .mex plug-ins)", relative, OCTAVE_VERSION ()))),
             "a relative folder is printed as the absolute one it names");
expect_true (any (strcmp (lines, sprintf ("  addpath('%s')", relative))),
             "the addpath line of a relative folder names the absolute one");
expect_true (any (strcmp (lines, "  warp_points        skipped: mex/warp_points.cpp is not in these sources")),
             "the build without the broken gateway skips it");
expect_true (! any (strncmp (lines, "ans", 3)), "called without outputs, it returns nothing to display");
expect_true (isfile (fullfile (relative, ["mixture_estep." mexext()])), "the relative folder is below the current one");
[built, skipped] = build_toolbox (relative);
expect_equal ({built, numel(skipped)}, {{"mixture_estep"}, 16}, "with outputs: the plug-ins built and skipped");

expect_error (@() build_toolbox (out, "zlib"),
              "build_toolbox: options come in pairs: build_toolbox(outdir, 'zlib', zlibdir)", "an option without value");
expect_error (@() build_toolbox (out, "compiler", "gcc"),
              "build_toolbox: unknown option; the options are 'zlib', 'zlibname' and 'verbose'", "an unknown option");
% The plug-ins come from the list the CMake build reads: without it there is nothing to build.
list = fullfile (tree, "mex", "plugins.txt");
delete (list);
expect_error (@() build_toolbox (out),
              sprintf ("build_toolbox: the list of the plug-ins, %s, is not in these sources", list),
              "no list of the plug-ins");
% A bad list: its text, what build_toolbox says after the list's name, and the case.
bad_lists = {
  "core cpd_estep - cpd/cpd_comp.cpp\nplugin mixture_estep here cpd_estep\n", ...
  "line 2: not a line of the list: plugin mixture_estep here cpd_estep", "a plug-in of an unknown place";
  "# the cores first\nplugin mixture_estep . cpd_estep\n", ...
  "line 2: the core cpd_estep is not listed above it", "a plug-in of a core not listed"};
for c = 1:rows (bad_lists)
  fid = fopen (list, "w");
  fputs (fid, bad_lists{c, 1});
  fclose (fid);
  expect_error (@() build_toolbox (out), sprintf ("build_toolbox: %s, %s", list, bad_lists{c, 2}),
                bad_lists{c, 3});
end
rmpath (tree);
confirm_recursive_rmdir (false);
rmdir (tree, "s");
