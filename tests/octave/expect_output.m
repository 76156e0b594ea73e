function out = expect_output (f, expected, label, nout)
  % Passes when f() with NOUT outputs (default 0) prints exactly EXPECTED and raises no error;
  % returns the outputs in a cell array.
  if (nargin < 4)
    nout = 0;
  end
  out = {};
  try
    text = evalc ("out = quor_call (f, nout);");
  catch err
    text = sprintf ("(error: %s)", err.message);
  end
  quor_record (strcmp (text, expected), label,
               sprintf ("expected output \"%s\"\n      got             \"%s\"", expected, text));
end
