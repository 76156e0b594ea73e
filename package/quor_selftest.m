%QUOR_SELFTEST  Check every function of the installed Quor package on this machine.
%   quor_selftest
%   quor_selftest('verbose')
%   [passed, failed] = quor_selftest(...)
%
%   Runs the toolbox's Octave test suites, shipped in the folder tests beside this file (the same
%   suites its developers run against every build), against the installed plug-ins: each suite in a
%   fresh Octave with the load path of this session and in a temporary folder, so that a failing
%   plug-in cannot end this session and nothing is written where you are. Prints one line per suite
%   and then the total, "N passed, N failed"; with 'verbose' also every check.
%
%   Called without outputs it raises an error when a check failed; with outputs it returns the
%   numbers of checks that passed and failed. "pkg test quor" runs it too.
%
%   Some checks limit the memory of a child Octave with prlimit and ulimit, as on Linux.
%
%   Example:
%     pkg load quor
%     quor_selftest
%
%   The examples are in the folder examples beside this file:
%     addpath(fullfile(fileparts(which('quor_selftest')), 'examples'));
%     run_examples

function varargout = quor_selftest (varargin)
  if (nargin > 1 || (nargin == 1 && ! (ischar (varargin{1}) && strcmpi (varargin{1}, "verbose"))))
    error ("quor_selftest: the only option is \"verbose\"");
  end
  verbose = nargin == 1;
  tests = fullfile (fileparts (mfilename ("fullpath")), "tests");
  suites = dir (fullfile (tests, "test_*.m"));
  if (isempty (suites))
    error ("quor_selftest: no test suites in %s", tests);
  end

  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() remove_folder (work));
  searchpath = path ();  % the child finds the plug-ins where this session finds them
  saved = fullfile (work, "path.bin");
  save ("-binary", saved, "searchpath");
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");

  printf ("Quor toolbox%s: the test suites in %s against the plug-ins on the path\n",
          package_version (), tests);
  [passed, failed] = deal (0);
  for i = 1:numel (suites)
    [~, suite] = fileparts (suites(i).name);
    scratch = fullfile (work, suite);
    mkdir (scratch);
    code = sprintf (["load ('-binary', '%s', 'searchpath'); path (searchpath); addpath ('%s');" ...
                     " cd ('%s'); quor_run_suite ('%s')"], saved, tests, scratch, suite);
    [status, output] = system (sprintf ("'%s' --norc --quiet --no-window-system --eval \"%s\" 2>&1",
                                        octave, code));
    % Octave 7 says this at exit once a plug-in was loaded; it tells nothing about the suite.
    output = regexprep (output, "error: ignoring const execution_exception& while preparing to exit\n?", "");
    counts = regexp (output, '(\d+) passed, (\d+) failed\s*$', "tokens", "once");
    if (isempty (counts))
      [p, f] = deal (0, 1);
      summary = sprintf ("ended with status %d before its summary", status);
    else
      [p, f] = deal (str2double (counts{1}), str2double (counts{2}));
      summary = sprintf ("%d passed, %d failed", p, f);
      if (status != 0 && f == 0)
        f = 1;  % it counted no failure but did not end well
        summary = sprintf ("%s, but it exited with status %d", summary, status);
      end
    end
    if (verbose)
      printf ("%s", output);
    elseif (f > 0)
      % The failed checks with their detail lines, or all of a suite that did not finish.
      if (isempty (counts))
        printf ("%s", output);
      else
        lines = strsplit (output, "\n");
        show = ! cellfun (@isempty, regexp (lines, '^(FAIL  |      )', "once"));
        if (any (show))
          printf ("%s\n", lines{show});
        end
      end
    end
    printf ("  %-32s %s\n", suite, summary);
    passed += p;
    failed += f;
  end
  printf ("%d passed, %d failed\n", passed, failed);

  if (nargout > 0)
    varargout = {passed, failed}(1:nargout);
  elseif (failed > 0)
    error ("quor_selftest: %d of %d checks failed (see above)", failed, passed + failed);
  end
end

% " <version>" of the package this file belongs to, from the DESCRIPTION that pkg installs beside
% it; "" without one.
function v = package_version ()
  v = "";
  description = fullfile (fileparts (mfilename ("fullpath")), "packinfo", "DESCRIPTION");
  if (isfile (description))
    v = regexp (fileread (description), '(?m)^Version:\s*(\S+)', "tokens", "once");
    v = sprintf (" %s", v{:});
  end
end

function remove_folder (folder)
  if (exist (folder, "dir") == 7)
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  end
end

%!test
%! [passed, failed] = quor_selftest ();
%! assert (failed, 0);
%! assert (passed > 0);
