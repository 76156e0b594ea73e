function out = quor_call (f, nout)
  % Calls f() asking for NOUT outputs and returns them in a cell array. The outputs are named
  % variables, as in a user's own call, so that an output the function leaves unset raises Octave's
  % "element number K undefined in return list" (a cell-array target would not notice).
  out = cell (1, nout);
  if (nout == 0)
    f ();
    return;
  end
  names = sprintf ("o%d,", 1:nout);
  eval (sprintf ("[%s] = f ();", names(1:end-1)));
  for k = 1:nout
    out{k} = eval (sprintf ("o%d", k));
  end
end
