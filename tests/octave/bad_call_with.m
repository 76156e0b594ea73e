function args = bad_call_with (args, i, value)
  % ARGS = bad_call_with (ARGS, I, VALUE): the argument list ARGS with argument I replaced by VALUE.
  args{i} = value;
end
