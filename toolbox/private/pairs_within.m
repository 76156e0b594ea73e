function count = pairs_within(A, B, r2)
% The number of pairs of a row of A and a row of B whose squared distance is at most r2: for a few
% rows A (a sample), one pass over B each.
  count = 0;
  for k = 1:size(A, 1)
    count = count + sum(sum((B - A(k, :)) .^ 2, 2) <= r2);
  end
end
