% orthindex from the host: the three call forms, the serialized tree they carry, and every message.
% No argument: an object whose "tree" is empty.
t = orthindex ();
expect_equal (class (t), "orthindex", "orthindex () is an orthindex object");
expect_true (isobject (t), "orthindex () is an object");
s = struct (t);
expect_equal (fieldnames (s), {"tree"}, "the object has the one field tree");
expect_true (isempty (s.tree), "orthindex () has an empty tree");

% A point matrix: the serialized tree as a uint8 column.
rand ("seed", 1);
P = rand (100, 3);
t = orthindex (P);
s = struct (t);
expect_equal (class (t), "orthindex", "a tree over 100 x 3 points");
expect_equal ({class(s.tree), size(s.tree)}, {"uint8", [4408 1]}, "100 x 3 serializes to 4408 bytes");
expect_equal (typecast (s.tree(1:8), "int32"), int32 ([100; 3]), "header words npoints, ndim");
expect_equal (typecast (s.tree(9:8 + 1200), "single"), reshape (single (P)', [], 1),
              "coordinates point after point, bit for bit in single precision");
expect_equal (struct (orthindex (single (P))), s, "single and double input give the same bytes");
expect_equal (struct (orthindex (int16 (P * 1000))), struct (orthindex (single (int16 (P * 1000)))),
              "integer input is converted to single");
expect_equal (numel (struct (orthindex (rand (10, 3))).tree), 448, "10 x 3 serializes to 448 bytes");
expect_equal (struct (orthindex (sparse ([1 0; 0 2; 3 0]))), struct (orthindex ([1 0; 0 2; 3 0])),
              "a sparse matrix gives the tree of its full form");
expect_equal (struct (orthindex (complex (P, 1))), s, "complex input: the real part");

% The documented two-point tree, byte for byte: points 5 and 3 in one dimension.
expected = uint8 ([2 0 0 0, 1 0 0 0, 0 0 160 64, 0 0 64 64, ...
                   0 0 160 64, 255 255 255 255, 1 0 0 0, 2 0 0 0, ...
                   0 0 0 0, 1 0 0 0, 255 255 255 255, 255 255 255 255, ...
                   0 0 0 0, 0 0 0 0, 255 255 255 255, 255 255 255 255, ...
                   zeros(1, 16)])';
expect_equal (struct (orthindex ([5; 3])).tree, expected, "two points: root at 5, leaves 1 then 0");
expect_equal (numel (struct (orthindex ([1 2 3])).tree), 8 + 12 + 32, "one point in 3-D");

% A structure with a uint8 "tree" is wrapped as it is, nothing checked.
u = orthindex (s);
expect_equal ({class(u), struct(u)}, {"orthindex", s}, "orthindex (s) wraps the structure");
u = orthindex (struct ("tree", uint8 ([1; 2; 3])));
expect_equal (struct (u).tree, uint8 ([1; 2; 3]), "a uint8 tree is not checked when wrapped");

% A structure array: its first element decides.
u = orthindex (struct ("tree", {uint8([1; 2]), 2}));
expect_equal ({class(u), size(u)}, {"orthindex", [1 2]}, "a structure array with a uint8 first tree");

% An object shows the size of its tree, as typed at the prompt and through disp.
bytes = struct (orthindex (P)).tree;
shown = {
  orthindex(P),                                      "  orthindex object: kd-tree of 100 points in 3 dimensions\n"
  orthindex([4 4]),                                  "  orthindex object: kd-tree of 1 point in 2 dimensions\n"
  orthindex(rand (7, 1)),                            "  orthindex object: kd-tree of 7 points in 1 dimension\n"
  orthindex(),                                       "  orthindex object: no tree\n"
  orthindex(struct ("tree", bytes(1:end - 1))),      "  orthindex object: damaged tree (4407 bytes)\n"
  orthindex(struct ("tree", uint8 ([1 2; 3 4]))),    "  orthindex object: damaged tree (4 bytes)\n"
  orthindex(struct ("tree", [typecast(int32 ([-100 3]), "uint8")'; bytes(9:end)])), ...
                                                     "  orthindex object: damaged tree (4408 bytes)\n"
  [orthindex(P), orthindex()],                       "  1x2 orthindex object array\n"
};
for i = 1:rows (shown)
  value = shown{i, 1};
  expect_equal (evalc ("disp (value)"), shown{i, 2}, sprintf ("disp %d", i));
  expect_equal (evalc ("value"), sprintf ("value =\n\n%s\n", shown{i, 2}), sprintf ("shown at the prompt %d", i));
end

% Every refused call prints one line and returns nothing.
cases = {
  @() orthindex (rand (2, 2, 2)),          "Input array must be of size (npoints X ndim).\n"
  @() orthindex ("abc"),                   "Must input a numeric Array.\n"
  @() orthindex ({1, 2}),                  "Must input a numeric Array.\n"
  @() orthindex (true (3, 2)),             "Must input a numeric Array.\n"
  @() orthindex (t),                       "Must input a numeric Array.\n"
  @() orthindex (struct ("tree", 1)),      "Invalid structure\n"
  @() orthindex (struct ("other", uint8 (1))), "Invalid structure\n"
  @() orthindex (struct ("tree", {})),     "Invalid structure\n"
  @() orthindex (zeros (0, 3)),            "Input array must hold at least one point and one dimension.\n"
  @() orthindex (zeros (4, 0)),            "Input array must hold at least one point and one dimension.\n"
  @() orthindex ([]),                      "Input array must hold at least one point and one dimension.\n"
  % Sparse, so that the sizes exist without the memory: the byte count would pass 2^31.
  @() orthindex (sparse (3e4, 2e4)),       "Input array is too large: a tree must stay below 2^31 bytes.\n"
  @() orthindex (sparse (6e7, 1)),         "Input array is too large: a tree must stay below 2^31 bytes.\n"
};
for i = 1:rows (cases)
  orthindex_no_output (cases{i, 1}, sprintf (cases{i, 2}), sprintf ("refused call %d", i));
end

% Memory that cannot be obtained is the host's error, not a crash: 2e6 x 3 points need 88 MB for the
% tree's bytes, then about 200 MB more while the tree is built.
expect_equal (error_under_memory_limit ("orthindex (zeros (2e6, 3, 'int8'))", 60e6),
              "orthindex: failed to allocate 88000008 bytes of memory", "no memory for the tree's bytes");
expect_equal (error_under_memory_limit ("orthindex (zeros (2e6, 3, 'int8'))", 150e6),
              "out of memory or dimension too large for Octave's index type", "no memory for the build");
