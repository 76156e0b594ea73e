function t = orthindex_damage (t, node, field, value)
  % Orthindex object T with int32 field FIELD (2 point, 3 left, 4 right) of node slot NODE
  % (0-based) set to VALUE, wrapped again without any check.
  bytes = struct (t).tree;
  header = double (typecast (bytes(1:8), "int32"));
  at = 8 + 4 * header(1) * header(2) + 16 * node + 4 * (field - 1);
  bytes(at + (1:4)) = typecast (int32 (value), "uint8");
  t = orthindex (struct ("tree", bytes));
end
