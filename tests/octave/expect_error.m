function expect_error (f, expected, label, nout)
  % Passes when f() with NOUT outputs (default 0) raises an error whose message is exactly EXPECTED.
  if (nargin < 4)
    nout = 0;
  end
  try
    quor_call (f, nout);
    msg = "(no error)";
  catch err
    msg = err.message;
  end
  quor_record (strcmp (msg, expected), label,
               sprintf ("expected error \"%s\"\n      got            \"%s\"", expected, msg));
end
