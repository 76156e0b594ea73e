function [split, point, left, right, P] = orthindex_nodes (t)
  % The node records of the serialized tree of orthindex object T, one entry per node slot (the
  % last slot is unused), and its points, one per row, as stored (single).
  bytes = struct (t).tree;
  header = double (typecast (bytes(1:8), "int32"));
  n = header(1);
  d = header(2);
  P = reshape (typecast (bytes(9:8 + 4 * n * d), "single"), d, n)';
  words = reshape (typecast (bytes(9 + 4 * n * d:end), "int32"), 4, []);
  split = typecast (words(1, :), "single");
  point = double (words(2, :));
  left = double (words(3, :));
  right = double (words(4, :));
end
