function quor_run_suite (suite)
  % quor_run_suite (SUITE) runs the test script SUITE (a file of expect_* calls), prints
  % "N passed, N failed" as its last line and exits non-zero when anything failed or the script
  % aborted.
  global QUOR_PASSED QUOR_FAILED
  QUOR_PASSED = 0;
  QUOR_FAILED = 0;
  try
    evalin ("base", suite);
  catch err
    QUOR_FAILED += 1;
    printf ("FAIL  %s aborted: %s\n", suite, err.message);
    for i = 1:numel (err.stack)
      printf ("      at %s line %d\n", err.stack(i).name, err.stack(i).line);
    end
  end
  printf ("%d passed, %d failed\n", QUOR_PASSED, QUOR_FAILED);
  exit (QUOR_FAILED > 0);
end
