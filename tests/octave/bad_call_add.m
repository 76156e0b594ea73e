function calls = bad_call_add (calls, fname, args, nout, printed, msg, files, check)
  % CALLS = bad_call_add (CALLS, FNAME, ARGS, NOUT, PRINTED, MSG, FILES, CHECK) appends one row to a
  % bad_call_sweep table: call FNAME with the cell ARGS asking for NOUT outputs; it must print PRINTED,
  % end in the error MSG ("" for none), leave the files FILES (default {}) and make CHECK true of its
  % outputs `out` (default "": no check).
  if (nargin < 7)
    files = {};
  end
  if (nargin < 8)
    check = "";
  end
  calls(end + 1, :) = {fname, args, nout, printed, msg, files, check};
end
