function bad_call_sweep (calls)
  % bad_call_sweep (CALLS) makes every call of the table CALLS in a child Octave and records one check
  % per call. Each row: the function name, its arguments (a cell), the number of outputs to ask for,
  % the text it must print, the message of the error it must end in ("" for none), the files it must
  % leave in the empty directory it runs in (a cell of names, usually {}: a refused call writes
  % nothing), and a check of its outputs (code that is true of the cell `out`, or "").
  %
  % The child runs with its address space limited to 4 GB, so that a call the function accepts but
  % cannot hold memory for ends in an error instead of exhausting the machine, and for two minutes at
  % most. A call that crashes or hangs the child is reported as a failure naming the call; a new
  % child takes up the calls behind it.
  n = rows (calls);
  work = tempname ();
  scratch = fullfile (work, "scratch");
  mkdir (work);
  mkdir (scratch);
  job = fullfile (work, "calls.bin");
  searchpath = path ();  % the child finds what this process finds: the toolbox and these helpers
  save ("-binary", job, "calls", "scratch", "searchpath");

  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  results = cell (n, 1);
  first = 1;
  while (first <= n)
    errors = fullfile (work, sprintf ("stderr_%d.txt", first));
    log = fullfile (work, sprintf ("log_%d.txt", first));
    fclose (fopen (log, "w"));
    code = sprintf ("addpath ('%s'); bad_call_run ('%s', %d, '%s')", fileparts (mfilename ("fullpath")),
                    job, first, log);
    system (sprintf (["ulimit -v 4000000; timeout 120 '%s' --norc --quiet --no-window-system" ...
                      " --eval \"%s\" >/dev/null 2>'%s'"], octave, code, errors));
    last = first - 1;
    [ready, done] = deal (false);
    for line = strsplit (fileread (log), "\n")
      fields = strsplit (line{1}, "\t");
      if (strcmp (fields{1}, "ready"))
        ready = true;
      elseif (strcmp (fields{1}, "done"))
        done = true;
      elseif (numel (fields) == 5)
        i = str2double (fields{1});
        results{i} = cellfun (@(c) char (sscanf (c, "%d"))(:)', fields(2:5), "UniformOutput", false);
        last = max (last, i);
      end
    end
    if (done)
      break;
    end
    detail = strtrim (fileread (errors));
    if (numel (detail) > 600)
      detail = ["..." detail(end-599:end)];
    end
    if (! ready)
      quor_record (false, "the child Octave takes up the calls", detail);
      break;
    end
    % Call last + 1 ended the child: report it and go on behind it.
    crashed = last + 1;
    quor_record (false, ["host survives " label(calls(crashed, :))], ["the child Octave ended: " detail]);
    first = crashed + 1;
  end

  for i = 1:n
    if (isempty (results{i}))
      continue;
    end
    [printed, msg, files, checked] = results{i}{:};
    [~, ~, ~, want_printed, want_msg, want_files, check] = calls{i, :};
    % Compared as rows: an empty text may be 0-by-0 or 1-by-0.
    want_printed = want_printed(:)';
    want_msg = want_msg(:)';
    want_files = strjoin (sort (want_files), "|")(:)';
    problems = {};
    if (! strcmp (printed, want_printed))
      problems{end + 1} = sprintf ("printed \"%s\", expected \"%s\"", printed, want_printed);
    end
    if (! strcmp (msg, want_msg))
      problems{end + 1} = sprintf ("error \"%s\", expected \"%s\"", msg, want_msg);
    end
    if (! strcmp (files, want_files))
      problems{end + 1} = sprintf ("left the files \"%s\", expected \"%s\"", files, want_files);
    end
    if (! isempty (check) && ! strcmp (checked, "1"))
      problems{end + 1} = sprintf ("check \"%s\" gave \"%s\"", check, checked);
    end
    quor_record (isempty (problems), label (calls(i, :)), strjoin (problems, "\n      "));
  end

  confirm_recursive_rmdir (false, "local");
  rmdir (work, "s");
end

function s = label (call)
  % The call as a line: the function, a short description of each argument, the outputs asked for.
  [fname, args, nout] = call{1:3};
  s = sprintf ("%s (%s) with %d outputs", fname, strjoin (cellfun (@describe, args, "UniformOutput", false),
                                                          ", "), nout);
end

function s = describe (a)
  if (isstruct (a) && isfield (a, "bad_call_make__"))
    s = a.bad_call_make__;
  elseif (isstruct (a) && isscalar (a))
    names = fieldnames (a);
    parts = cellfun (@(f) [f "=" describe(a.(f))], names, "UniformOutput", false);
    s = ["struct (" strjoin(parts', ", ") ")"];
  elseif (ischar (a) && ndims (a) == 2 && rows (a) == 1 && columns (a) <= 40 && all (a >= 32))
    s = ["\"" a "\""];
  elseif ((isnumeric (a) || islogical (a)) && isscalar (a) && isreal (a) && ! issparse (a))
    s = sprintf ("%s %s", class (a), num2str (a));
  else
    s = sprintf ("%s %s", class (a), strjoin (arrayfun (@num2str, size (a), "UniformOutput", false), "x"));
    if (isnumeric (a) && ! isreal (a))
      s = [s " complex"];
    end
    if (issparse (a))
      s = [s " sparse"];
    end
  end
end
