function expect_near (actual, expected, tol, label)
  % Passes when ACTUAL has the size of EXPECTED and every element lies within TOL of it.
  ok = isequal (size (actual), size (expected)) && all (abs (double (actual(:)) - expected(:)) <= tol);
  worst = NaN;
  if (isequal (size (actual), size (expected)) && ! isempty (actual))
    worst = max (abs (double (actual(:)) - expected(:)));
  end
  quor_record (ok, label, sprintf ("sizes %s vs %s, largest difference %g, tolerance %g",
                                   mat2str (size (actual)), mat2str (size (expected)), worst, tol));
end
