function out = quor_call (f, nout)
  % Calls f() asking for NOUT outputs and returns them in a cell array.
  out = cell (1, nout);
  if (nout == 0)
    f ();
  else
    [out{1:nout}] = f ();
  end
end
