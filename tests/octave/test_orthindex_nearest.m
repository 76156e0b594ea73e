% orthindex_nearest from the host: answers against brute force with the tie rule, both outputs, and
% every message, damaged trees included.
1;

function idx = expected_nearest (t, Q)
  % The closest tree point of every row of Q by squared distance summed in single precision in
  % dimension order; ties go to the leaf of the plain descent, then to the first leaf in node order.
  % A NaN distance is never beaten, and never wins.
  [split, point, left, right, P] = orthindex_nodes (t);
  [n, d] = size (P);
  leaves = point(point >= 0) + 1;
  idx = zeros (rows (Q), 1);
  for i = 1:rows (Q)
    q = single (Q(i, :));
    D = zeros (n, 1, "single");
    for k = 1:d
      e = P(:, k) - q(k);
      D += e .* e;
    end
    node = 0;
    dim = 0;
    while (point(node + 1) < 0)
      if (split(node + 1) > q(dim + 1))
        node = left(node + 1);
      else
        node = right(node + 1);
      end
      dim = mod (dim + 1, d);
    end
    descent = point(node + 1) + 1;
    if (isnan (D(descent)) || D(descent) == min (D))
      idx(i) = descent;
    else
      idx(i) = leaves(find (D(leaves) == min (D), 1));
    end
  end
end

% Random points, and queries inside and around them.
rand ("seed", 2);
P = rand (2000, 3);
Q = rand (500, 3) * 1.2 - 0.1;
t = orthindex (P);
[idx, pts] = orthindex_nearest (t, Q);
expect_equal (idx, expected_nearest (t, Q), "random 3-D: brute force");
expect_equal (pts, double (single (P(idx, :))), "random 3-D: coordinates of the points found");
expect_equal (orthindex_nearest (t, Q), idx, "one output");
orthindex_nearest (t, Q);
expect_equal (ans, idx, "no output requested fills ans");
[idx1, pts1] = orthindex_nearest (t, single (Q));
expect_equal ({idx1, class(pts1)}, {expected_nearest(t, single (Q)), "single"},
              "single queries: single coordinates");
expect_equal (pts1, single (P(idx1, :)), "single queries: the stored coordinates");
[~, self] = orthindex_nearest (t, P(1:50, :));
expect_equal (self, double (single (P(1:50, :))), "a tree point finds itself");
expect_equal (orthindex_nearest (t, P(7, :)), 7, "a tree point with unique coordinates: its index");
[e, ep] = orthindex_nearest (t, zeros (0, 3));
expect_equal ({e, ep}, {zeros(0, 1), zeros(0, 3)}, "no query rows: empty outputs");
expect_equal (orthindex_nearest (t, sparse ([0 0 0; 1 1 1])), orthindex_nearest (t, [0 0 0; 1 1 1]),
              "sparse queries are read in full");

% Many queries are answered in an order of their own; the answers stay those of each row alone.
Qm = rand (3000, 3) * 1.4 - 0.2;
Qm(17, :) = NaN;
Qm(18, :) = [Inf 0.5 0.5];
expect_equal (orthindex_nearest (t, Qm), expected_nearest (t, Qm), "3000 queries, NaN and Inf among them");
one_by_one = arrayfun (@(i) orthindex_nearest (t, Qm(i, :)), (1:rows (Qm))');
expect_equal (orthindex_nearest (t, Qm), one_by_one, "3000 queries at once or one at a time");

% Grids with coincident points and queries on and between grid nodes: the tie rule decides.
for d = 1:3
  G = floor (rand (800, d) * 5);
  g = orthindex (G);
  Qg = [floor(rand (200, d) * 6) - 0.5 * (rand (200, d) > 0.5); floor(rand (100, d) * 5)];
  expect_equal (orthindex_nearest (g, Qg), expected_nearest (g, Qg), sprintf ("%d-D grid: tie rule", d));
  expect_equal (orthindex_nearest (g, single (Qg)), orthindex_nearest (g, Qg),
                sprintf ("%d-D grid: single and double queries agree", d));
end

% Points with NaN coordinates: the help's recipe leaves their rows out of the tree and maps the
% answers back to rows of P, which are then the nearest of the rows without NaN.
Pn = P;
Pn(3:7:end, 2) = NaN;
Pn(5:11:end, 1) = NaN;
keep = find (all (! isnan (Pn), 2));
tk = orthindex (Pn(keep, :));
idx = keep(orthindex_nearest (tk, Qm));
expect_equal (idx, keep(expected_nearest (tk, Qm)), "NaN rows left out: the nearest of the others");
expect_true (all (all (! isnan (Pn(idx, :)))), "NaN rows left out: no row with NaN is named");

% The documented one-dimensional tree of 0 and 2.
t2 = orthindex ([0; 2]);
expect_equal (orthindex_nearest (t2, [1; 2; 5; 1.9; -3]), [1; 2; 2; 2; 1],
              "tree of 0 and 2: 1 ties to the descent leaf, 2 and 5 go right");
expect_equal (orthindex_nearest (orthindex ([4 4]), [0 0; 9 9]), [1; 1], "one point: always it");

% Every refused call prints its lines and returns nothing.
[split, point, left, right] = orthindex_nodes (t);
leaf = find (point >= 0, 1) - 1;
bytes = struct (t).tree;
shortened = struct ("tree", bytes(1:end - 1));
longer = struct ("tree", [bytes; 0]);
no_points = struct ("tree", [typecast(int32 ([0 3]), "uint8")'; bytes(9:end)]);
no_dims = struct ("tree", [typecast(int32 ([2000 -1]), "uint8")'; bytes(9:end)]);
other_count = struct ("tree", [typecast(int32 ([1999 3]), "uint8")'; bytes(9:end)]);
damaged = "The orthindex object holds a damaged tree\n";
Q2 = [0.5 0.5 0.5];
cases = {
  @() orthindex_nearest (),                            "Must pass in a tree and a list of points\n"
  @() orthindex_nearest (t),                           "Must pass in a tree and a list of points\n"
  @() orthindex_nearest (5),                           "First argument must be a orthindex class\n"
  @() orthindex_nearest (orthindex ()),                "The orthindex object holds no tree\n"
  @() orthindex_nearest (struct (t), Q2),              "First argument must be a orthindex class\n"
  @() orthindex_nearest (P, Q2),                       "First argument must be a orthindex class\n"
  @() orthindex_nearest (orthindex (), Q2),            "The orthindex object holds no tree\n"
  @() orthindex_nearest (t([]), Q2),                   "The orthindex object holds no tree\n"
  @() orthindex_nearest (orthindex (struct ("tree", uint8 ([1; 2; 3]))), Q2), damaged
  @() orthindex_nearest (orthindex (shortened), Q2),   damaged
  @() orthindex_nearest (orthindex (longer), Q2),      damaged
  @() orthindex_nearest (orthindex (no_points), Q2),   damaged
  @() orthindex_nearest (orthindex (no_dims), Q2),     damaged
  @() orthindex_nearest (orthindex (other_count), Q2), damaged
  @() orthindex_nearest (orthindex_damage (t, 0, 3, 4000), Q2),     damaged   % child past the nodes
  @() orthindex_nearest (orthindex_damage (t, 0, 4, 1), Q2),        damaged   % both children one node
  @() orthindex_nearest (orthindex_damage (t, 1, 4, 0), Q2),        damaged   % a child above its parent
  @() orthindex_nearest (orthindex_damage (t, 0, 2, 2000), Q2),     damaged   % root leaf, no such point
  @() orthindex_nearest (orthindex_damage (t, leaf, 2, 2000), P(1:100, :)), damaged  % leaf, no such point
  @() orthindex_nearest (t, rand (2, 3, 2)),           "Invalid point array passed in.\n"
  @() orthindex_nearest (t, rand (5, 2)),              "Points have wrong number of dimensions.\nTree dimension = 3\nInput array dimension = 2\n"
  @() orthindex_nearest (t, int32 (Q2)),               "Input points must be either sinlgle or double\n"
  @() orthindex_nearest (t, Q2 > 0),                   "Input points must be either sinlgle or double\n"
  @() orthindex_nearest (t, sparse (3e9, 3)),          "Input array must have fewer than 2^31 rows.\n"
};
for i = 1:rows (cases)
  orthindex_no_output (cases{i, 1}, sprintf (cases{i, 2}), sprintf ("refused call %d", i));
end

% Random node records behind a valid header: every walk either answers or reports the damage.
answered = 0;
reported = 0;
for trial = 1:300
  garbage = uint8 (floor (rand (numel (struct (t2).tree) * 20, 1) * 256));
  n = 10;
  garbage = [typecast(int32 ([n 1]), "uint8")'; garbage(1:4 * n + 32 * n)];
  % Small child and point indices, so that walks get somewhere before they fail.
  words = typecast (garbage(4 * n + 9:end), "int32");
  words(2:4:end) = mod (words(2:4:end), 24) - 12;
  words(3:4:end) = mod (words(3:4:end), 24) - 2;
  words(4:4:end) = mod (words(4:4:end), 24) - 2;
  garbage(4 * n + 9:end) = typecast (words, "uint8");
  clear ans;
  text = evalc ("orthindex_nearest (orthindex (struct ('tree', garbage)), rand (3, 1));");
  if (strcmp (text, sprintf (damaged)) && ! exist ("ans", "var"))
    reported += 1;
  elseif (isempty (text) && all (ans >= 1 & ans <= n))
    answered += 1;
  end
end
expect_equal (answered + reported, 300, "crafted trees: an answer among the points, or the damage line");
expect_true (answered > 0 && reported > 0, "crafted trees: both outcomes met");

% Memory that cannot be obtained for the outputs is the host's error, not a crash.
expect_equal (error_under_memory_limit ("orthindex_nearest (orthindex ([0; 1]), zeros (2e7, 1))", 250e6),
              "orthindex_nearest: failed to allocate 160000000 bytes of memory", "no memory for idx");
