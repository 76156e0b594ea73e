function [t, P] = orthindex_sample (what)
  % [T, P] = orthindex_sample (WHAT): the orthindex object over the 30 random points P in 3-D (WHAT
  % "tree"), or the object WHAT names that holds no tree or a damaged one. A bad-call sweep makes
  % them by name in its child, so that each call is labelled with what it was handed.
  rand ("seed", 13);
  P = rand (30, 3);
  t = orthindex (P);
  bytes = struct (t).tree;
  nodes = 8 + 4 * 90;  % bytes before the node records
  switch (what)
    case "tree"
    case "no tree"
      t = orthindex ();
    case "empty object array"
      t = t([]);
    case "empty uint8 tree"
      t = orthindex (struct ("tree", zeros (0, 1, "uint8")));
    case "empty double tree"
      t = orthindex_loaded ("tree", []);
    case "no field tree"
      t = orthindex_loaded ("free", bytes);
    case "no fields"
      t = orthindex_loaded ("", 1);
    case {"double", "int8", "cell", "char"}
      values = struct ("double", double (bytes), "int8", int8 (bytes), "cell", {{bytes}}, "char", char (bytes'));
      t = orthindex_loaded ("tree", values.(what));
    case "one byte short"
      t = orthindex (struct ("tree", bytes(1:end - 1)));
    case "one byte long"
      t = orthindex (struct ("tree", [bytes; 0]));
    case "header only, cut"
      t = orthindex (struct ("tree", bytes(1:7)));
    case "all nodes zero"  % a tree of one leaf, point 0
      t = orthindex (struct ("tree", [bytes(1:nodes); zeros(16 * 60, 1, "uint8")]));
    case "all nodes -1"    % NaN splits, no child anywhere
      t = orthindex (struct ("tree", [bytes(1:nodes); repmat(uint8 (255), 16 * 60, 1)]));
    case "chain of 150"
      % 150 inner nodes, each split sending every query left to the next node: deeper than any tree
      % the build makes.
      bytes = struct (orthindex (rand (100, 3))).tree;
      for j = 0:149
        bytes(8 + 4 * 300 + 16 * j + (1:16)) = typecast ([typecast(single (1e30), "int32"), int32([-1, j + 1, -1])], "uint8");
      end
      t = orthindex (struct ("tree", bytes));
    otherwise  % "header N D": the header words N and D before the bytes of the tree
      nd = sscanf (what, "header %d %d");
      t = orthindex (struct ("tree", [typecast(int32 (nd'), "uint8")'; bytes(9:end)]));
  end
end
