function m = bad_call_make (code)
  % M = bad_call_make (CODE) stands for the value of CODE in an argument of a bad_call_sweep table,
  % also inside structures and cells: the child evaluates CODE when it makes the call. For values
  % that Octave's save format cannot carry, such as empty arrays of more than 2^31 rows or columns.
  m = struct ("bad_call_make__", code);
end
