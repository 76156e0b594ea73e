function expect_refused (fname, calls)
  % expect_refused (FNAME, CALLS): each row of CALLS, {arguments, argument name, message}, is a call
  % of the function FNAME that must end in the error "quor:FNAME:<argument name>" with that message.
  for i = 1:rows (calls)
    [args, name, message] = calls{i, :};
    try
      feval (fname, args{:});
      got = {"(no error)", ""};
    catch err
      got = {err.identifier, err.message};
    end
    expect_equal (got, {["quor:" fname ":" name], message}, sprintf ("%s error: %s", fname, message));
  end
end
