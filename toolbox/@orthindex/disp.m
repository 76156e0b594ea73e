%DISP  Show an orthindex object: the number of points and dimensions of its kd-tree.
%   disp(t)
%
%   Shows one line, for example "  orthindex object: kd-tree of 1000 points in 3 dimensions". The
%   host shows an object the same way below its name when a statement leaves it unterminated
%   ("t = orthindex(P)" without a semicolon). An object made by orthindex() shows "no tree", one
%   whose bytes are no tree (made from a structure, see ORTHINDEX) "damaged tree" and their count,
%   and an array of objects its size. Nothing is checked beyond the two leading words of the tree
%   and its length, as the queries check them.
%
%   See also ORTHINDEX, ORTHINDEX_NEAREST, ORTHINDEX_RANGE.

function disp (t)
  if (numel (t) ~= 1)
    extents = sprintf ('%dx', size (t));
    fprintf ('  %s orthindex object array\n', extents(1:end - 1));
    return;
  end
  fields = struct (t);
  bytes = fields.tree;
  if (isempty (bytes))
    fprintf ('  orthindex object: no tree\n');
    return;
  end
  % The two header words, npoints and ndim, and the length they give: 4*(npoints*ndim +
  % 8*npoints) + 8 bytes, below 2^31.
  shape = [0 0];
  if (isa (bytes, 'uint8') && numel (bytes) >= 8)
    shape = double (typecast (bytes(1:8), 'int32'));
  end
  expected = 4 * (shape(1) * shape(2) + 8 * shape(1)) + 8;
  if (any (shape < 1) || expected >= 2^31 || expected ~= numel (bytes))
    fprintf ('  orthindex object: damaged tree (%d bytes)\n', numel (bytes));
    return;
  end
  fprintf ('  orthindex object: kd-tree of %d %s in %d %s\n', shape(1), ...
           plural (shape(1), 'point'), shape(2), plural (shape(2), 'dimension'));
end

function word = plural (n, word)
  if (n ~= 1)
    word = [word 's'];
  end
end
