function expect_equal (actual, expected, label)
  % Passes when ACTUAL and EXPECTED have the same class, size and values (NaN equal to NaN).
  ok = strcmp (class (actual), class (expected)) && isequal (size (actual), size (expected)) ...
       && isequaln (actual, expected);
  quor_record (ok, label, sprintf ("expected %s %s, got %s %s", class (expected),
                                   mat2str (size (expected)), class (actual), mat2str (size (actual))));
  if (! ok && numel (actual) < 20 && numel (expected) < 20 && isnumeric (actual))
    printf ("      expected %s\n      got      %s\n", mat2str (expected, 17), mat2str (actual, 17));
  end
end
