function expect_true (cond, label)
  % Passes when COND is non-empty and true in every element.
  quor_record (! isempty (cond) && all (logical (cond(:))), label, "condition is false");
end
