% quor_selftest, the check of the Octave package, on a small copy of its layout (the variable repo
% names the sources): quor_selftest.m with a folder tests beside it that holds the suite runner and
% three suites, one with a failed check, one that passes and one that ends Octave before its
% summary. What it prints per suite and in total, the error that follows, its outputs, its
% "verbose" option and its errors.

tree = tempname ();
mkdir (fullfile (tree, "tests"));
copyfile (fullfile (repo, "package", "quor_selftest.m"), tree);
for helper = {"quor_run_suite.m", "quor_record.m", "expect_true.m"}
  copyfile (fullfile (repo, "tests", "octave", helper{1}), fullfile (tree, "tests"));
end
suites = {"test_a", "expect_true (true, \"a holds\");\nexpect_true (false, \"a breaks\");\n"
          "test_b", "expect_true (true, \"b holds\");\n"
          "test_c", "expect_true (true, \"c holds\");\nexit (3);\n"};
for i = 1:rows (suites)
  fid = fopen (fullfile (tree, "tests", [suites{i, 1} ".m"]), "w");
  fprintf (fid, suites{i, 2});
  fclose (fid);
end
addpath (tree);

failure = "(no error)";
printed = evalc ("try, quor_selftest (); catch err, failure = err.message; end");
tests = fullfile (tree, "tests");
expect_equal (strsplit (printed, "\n"),
              {sprintf("Quor toolbox: the test suites in %s against the plug-ins on the path", tests), ...
               "FAIL  a breaks", ...
               "      condition is false", ...
               "  test_a                           1 passed, 1 failed", ...
               "  test_b                           1 passed, 0 failed", ...
               "ok    c holds", ...
               "  test_c                           ended with status 3 before its summary", ...
               "2 passed, 2 failed", ""},
              "one line per suite, the failed checks and all of a suite that ended early, the total");
expect_equal (failure, "quor_selftest: 2 of 4 checks failed (see above)",
              "without outputs, a failed check is an error after the total");

[text, passed, failed] = evalc ("[passed, failed] = quor_selftest ('verbose');");
expect_equal ([passed, failed], [2, 2], "with outputs: the counts, and no error");
expect_true (! isempty (strfind (text, "ok    a holds\nFAIL  a breaks\n")), "'verbose' shows every check");

expect_error (@() quor_selftest ("quiet"), "quor_selftest: the only option is \"verbose\"", "an unknown option");
expect_error (@() quor_selftest ("verbose", 1), "quor_selftest: the only option is \"verbose\"", "two options");
rmpath (tree);
confirm_recursive_rmdir (false, "local");
rmdir (tree, "s");

empty = tempname ();
mkdir (fullfile (empty, "tests"));
copyfile (fullfile (repo, "package", "quor_selftest.m"), empty);
addpath (empty);
expect_error (@() quor_selftest (), ["quor_selftest: no test suites in " fullfile(empty, "tests")],
              "a package without its suites");
rmpath (empty);
rmdir (empty, "s");
