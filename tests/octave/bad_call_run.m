function bad_call_run (job, first, log)
  % bad_call_run (JOB, FIRST, LOG) is the child half of bad_call_sweep: it loads the table of calls
  % saved in JOB and makes calls FIRST to the end, one at a time, in an empty scratch directory. After
  % each it appends one line to LOG and flushes it: the call's index, then, each as character codes,
  % what it printed, the message of the error it ended in ("" for none), the names of the files it
  % left (removed again before the next call) and the result of its check. A call that ends this
  % process leaves no line; the parent reports it and starts a new child behind it.
  load ("-binary", job, "calls", "scratch", "searchpath");
  path (searchpath);
  cd (scratch);
  fid = fopen (log, "a");
  fprintf (fid, "ready\n");
  for i = first:rows (calls)
    [fname, args, nout, ~, ~, ~, check] = calls{i, :};
    args = realize (args);
    msg = "";
    out = {};
    % Named outputs: a function that leaves a requested output unassigned must make this an error,
    % which an assignment to a list of cell elements does not.
    names = arrayfun (@(k) sprintf ("o%d", k), 1:nout, "UniformOutput", false);
    call = "feval (fname, args{:});";
    if (nout > 0)
      clear (names{:});
      call = sprintf ("[%s] = %s out = {%s};", strjoin (names, ", "), call, strjoin (names, ", "));
    end
    text = evalc (["try; " call " catch err; msg = err.message; end"]);
    listing = dir (scratch);
    files = sort ({listing(! [listing.isdir]).name});
    for k = 1:numel (files)
      delete (fullfile (scratch, files{k}));
    end
    checked = "";
    if (! isempty (check))
      try
        checked = sprintf ("%d", logical (eval (check)));
      catch err
        checked = ["check failed: " err.message];
      end
    end
    fprintf (fid, "%d\t%s\t%s\t%s\t%s\n", i, codes (text), codes (msg), codes (strjoin (files, "|")),
             codes (checked));
    fflush (fid);
  end
  fprintf (fid, "done\n");
  fclose (fid);
end

function v = realize (v)
  % V with every bad_call_make placeholder in it replaced by the value of its code.
  if (iscell (v))
    v = cellfun (@realize, v, "UniformOutput", false);
  elseif (isstruct (v) && isfield (v, "bad_call_make__"))
    v = eval (v.bad_call_make__);
  elseif (isstruct (v))
    names = fieldnames (v);
    for k = 1:numel (v)
      for f = 1:numel (names)
        v(k).(names{f}) = realize (v(k).(names{f}));
      end
    end
  end
end

function s = codes (text)
  % TEXT as decimal character codes, so that any character survives the log.
  s = sprintf ("%d ", double (text));
end
