function quor_record (ok, label, detail)
  % Counts one check of the running suite and reports it.
  global QUOR_PASSED QUOR_FAILED
  if (ok)
    QUOR_PASSED += 1;
    printf ("ok    %s\n", label);
  else
    QUOR_FAILED += 1;
    printf ("FAIL  %s\n      %s\n", label, detail);
  end
end
