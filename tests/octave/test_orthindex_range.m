% orthindex_range from the host: the points inside boxes in leaf order, plain and cell results, and
% every message, damaged trees included.
1;

function idx = expected_range (t, lo, hi)
  % The tree points inside [lo, hi] (inclusive, single precision), as a row in leaf order.
  [~, point, ~, ~, P] = orthindex_nodes (t);
  leaves = point(point >= 0) + 1;
  inside = all (P(leaves, :) >= single (lo) & P(leaves, :) <= single (hi), 2);
  idx = leaves(inside');
end

rand ("seed", 3);
P = floor (rand (1500, 2) * 20) / 2;  % many equal coordinates, bounds that land on points
t = orthindex (P);

% One box as ndim x 2, and as 1 x ndim x 2.
[idx, pts] = orthindex_range (t, [2 6; 1 4.5]);
expect_equal (idx, expected_range (t, [2 1], [6 4.5]), "one box: the points inside, in leaf order");
expect_equal (pts, P(idx, :), "one box: their coordinates");
expect_true (! isempty (idx) && any (P(idx, 1) == 2) && any (P(idx, 2) == 4.5),
             "bounds are inclusive");
expect_equal (orthindex_range (t, reshape ([2 1 6 4.5], 1, 2, 2)), idx, "1 x ndim x 2: plain results");
expect_equal (orthindex_range (t, single ([2 6; 1 4.5])), idx, "single bounds give the same points");
orthindex_range (t, [2 6; 1 4.5]);
expect_equal (ans, idx, "no output requested fills ans");
[all_idx, all_pts] = orthindex_range (t, [-1 11; -1 11]);
expect_equal (sort (all_idx), 1:1500, "a box around everything returns every point once");
expect_equal (all_pts, P(all_idx, :), "... with the coordinates in the same order");
[e, ep] = orthindex_range (t, [3 2; 0 9]);
expect_equal ({e, ep}, {zeros(1, 0), zeros(0, 2)}, "an inverted box: 1 x 0 and 0 x ndim");
[e, ep] = orthindex_range (t, [0.2 0.3; 0 9]);
expect_equal ({e, ep}, {zeros(1, 0), zeros(0, 2)}, "a box between points: empty");
expect_equal (orthindex_range (t, sparse ([2 6; 1 4.5])), idx, "sparse bounds are read in full");

% N boxes: N x 1 cells of the same results.
lo = floor (rand (4, 2) * 10);
hi = lo + floor (rand (4, 2) * 6);
R = cat (3, lo, hi);
[c, cp] = orthindex_range (t, R);
expect_equal ({class(c), size(c), size(cp)}, {"cell", [4 1], [4 1]}, "4 boxes: two 4 x 1 cells");
for b = 1:4
  expect_equal (c{b}, expected_range (t, lo(b, :), hi(b, :)), sprintf ("box %d of 4: indices", b));
  expect_equal (cp{b}, P(c{b}, :), sprintf ("box %d of 4: coordinates", b));
end
expect_equal (orthindex_range (t, single (R)), c, "4 single boxes agree");
c1 = orthindex_range (t, R);
expect_equal (c1, c, "4 boxes, one output");
[c0, cp0] = orthindex_range (t, zeros (0, 2, 2));
expect_equal ({c0, cp0}, {cell(0, 1), cell(0, 1)}, "no boxes: empty cells");

% Higher dimensions and a one-point tree.
Q = rand (400, 5);
t5 = orthindex (Q);
box = [0.2 0.9; 0.1 0.8; 0 1; 0.3 1; 0 0.7];
expect_equal (orthindex_range (t5, box), expected_range (t5, box(:, 1)', box(:, 2)'), "5-D box");
[i1, p1] = orthindex_range (orthindex ([1 2]), [1 1; 2 2]);
expect_equal ({i1, p1}, {1, [1 2]}, "one point on the box corner");

% A wrong class is found at the first box: with several boxes the cells are already there.
expect_output (@() orthindex_range (t, int32 ([2 6; 1 4.5])), "Input ranges must be single or double precision",
               "integer bounds: the message");
failed = false;
try
  evalc ("x = orthindex_range (t, int32 ([2 6; 1 4.5]));");
catch
  failed = true;
end
expect_true (failed, "integer bounds, one box: no output");
out = expect_output (@() orthindex_range (t, int8 (R)), "Input ranges must be single or double precision",
                     "integer bounds, 4 boxes: the message", 2);
expect_equal (out, {cell(4, 1), cell(4, 1)}, "integer bounds, 4 boxes: empty cells");

% Every other refused call prints its line and returns nothing.
[~, point] = orthindex_nodes (t);
leaf = find (point >= 0, 1) - 1;
damaged = "The orthindex object holds a damaged tree\n";
bytes = struct (t).tree;
B = [0 10; 0 10];
cases = {
  @() orthindex_range (),                                 "Must pass in a tree and a list of ranges\n"
  @() orthindex_range (t),                                "Must pass in a tree and a list of ranges\n"
  @() orthindex_range (struct (t), B),                    "First argument must be a orthindex class\n"
  @() orthindex_range (orthindex (), B),                  "The orthindex object holds no tree\n"
  @() orthindex_range (t([]), B),                         "The orthindex object holds no tree\n"
  @() orthindex_range (orthindex (struct ("tree", bytes(1:end - 16))), B), damaged
  @() orthindex_range (orthindex (struct ("tree", [uint8(zeros (8, 1)); bytes(9:end)])), B), damaged
  @() orthindex_range (orthindex_damage (t, 0, 3, 2999), B),    damaged
  @() orthindex_range (orthindex_damage (t, 0, 4, 3000), B),    damaged
  @() orthindex_range (orthindex_damage (t, leaf, 2, 1500), B), damaged
  @() orthindex_range (orthindex_damage (t, leaf, 2, 1500), cat (3, -ones (4, 2), 11 * ones (4, 2))), damaged
  @() orthindex_range (t, zeros (2, 2, 2, 2)),            "Invalid point array passed in.\n"
  @() orthindex_range (t, [1 2 3; 4 5 6]),                "Range input must have size (ndim , 2)\n"
  @() orthindex_range (t, [1 2; 3 4; 5 6]),               "Range input must have size (ndim , 2)\n"
  @() orthindex_range (t, zeros (3, 3, 2)),               "Multple range input must have size (N,ndim,2)\n"
};
for i = 1:rows (cases)
  orthindex_no_output (cases{i, 1}, sprintf (cases{i, 2}), sprintf ("refused call %d", i));
end

% Memory that cannot be obtained for the outputs is the host's error, not a crash.
expect_equal (error_under_memory_limit ("orthindex_range (orthindex ([0; 1]), zeros (2e7, 1, 2))", 400e6),
              "orthindex_range: failed to allocate 160000000 bytes of memory", "no memory for 2e7 cells");
