function idx = sample_rows(m, n)
% At most n of the row indices 1..m, at even strides, as a column: a sample of the same density
% as the set, outliers in their share (farthest-point sampling would favour them).
  idx = unique(round(linspace(1, m, min(m, n))))';
end
