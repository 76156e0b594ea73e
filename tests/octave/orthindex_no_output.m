function orthindex_no_output (f, expected, label)
  % f() prints EXPECTED and returns nothing, so asking for its output fails.
  expect_output (f, expected, [label ": message"]);
  failed = false;
  try
    evalc ("x = f ();");
  catch
    failed = true;
  end
  expect_true (failed, [label ": no output"]);
end
