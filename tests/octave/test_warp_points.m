% warp_points from the host: values, the method texts, every printed message in the order the
% fields are checked, structure arrays and the refused calls.

% The transformed points, checking that nothing is printed.
warp_silently = @(Z, T) expect_output (@() warp_points (Z, T), "", "prints nothing", 1){1};

% Rigid family.
Z = [1 2; -3 4; 0.5 6];
rigid = struct ("method", "rigid", "s", 1, "R", eye (2), "t", [0; 0]);
expect_equal (warp_silently (Z, rigid), Z, "rigid identity");
turn = struct ("method", "rigid", "s", 2, "R", [0 1; -1 0], "t", [1; 1]);
expect_equal (warp_silently ([1 0], turn), [1 3], "rigid: points times R, not its transpose");
B = [1 3; 2 4];
affine = struct ("method", "affine", "s", 1, "R", B, "t", [0.5; -1]);
expect_equal (warp_silently (Z, affine), Z * B + [0.5 -1], "affine: Z B + t'");
rand ("seed", 3);
Z3 = rand (30, 3); R3 = rand (3); t3 = rand (3, 1);
expect_near (warp_silently (Z3, struct ("method", "affine", "s", 0.7, "R", R3, "t", t3)),
             0.7 * Z3 * R3 + t3', 1e-14, "affine, random");

% Nonrigid.
normal = struct ("xd", 0, "yd", 0, "xscale", 1, "yscale", 1);
nonrigid = struct ("method", "nonrigid", "Y", 7, "beta", 1, "W", 1, "Yorig", 0, "s", 1, "t", 0,
                   "normal", normal);
expect_near (warp_silently (1, nonrigid), 1.606531, 5e-7, "nonrigid, D = 1");
nonrigid.normal.xscale = 2; nonrigid.normal.xd = 3;
expect_near (warp_silently (1, nonrigid), 6.213061, 5e-7, "nonrigid, D = 1, scaled and shifted");

K = 12; Yorig = rand (K, 3); W = rand (K, 3) - 0.5;
N3 = struct ("xd", rand (1, 3), "yd", rand (1, 3), "xscale", 1.3, "yscale", 0.7);
T3 = struct ("method", "nonrigid", "Y", rand (K, 3), "beta", 0.9, "W", W, "Yorig", Yorig, "s", 1,
             "t", zeros (3, 1), "normal", N3);
d2 = zeros (30, K);
for d = 1:3
  d2 += (Z3(:, d) - Yorig(:, d)') .^ 2;
end
want = N3.xd + N3.xscale / N3.yscale * (Z3 - N3.yd) + N3.xscale * exp (-d2 / (2 * (0.9 * 0.7) ^ 2)) * W;
expect_near (warp_silently (Z3, T3), want, 1e-12, "nonrigid, random, against the closed form");
T0 = T3; T0.Y = zeros (0, 3); T0.W = zeros (0, 3); T0.Yorig = zeros (0, 3);
expect_near (warp_silently (Z3, T0), N3.xd + N3.xscale / N3.yscale * (Z3 - N3.yd), 1e-14,
             "nonrigid without centres: the normalisation map alone");

% A structure array: only the first element is read; inputs beyond the second are ignored.
pair = [turn, struct("method", "bogus", "s", 0, "R", 0, "t", 0)];
expect_equal (warp_silently ([1 0], pair), [1 3], "structure array: the first element");
expect_equal (expect_output (@() warp_points ([1 0], turn, 5, "x"), "", "extra inputs", 1){1}, [1 3],
              "extra inputs are ignored");

% Method texts, as one table: the text and the kind it selects.
unsupported = "CPD: This transformation is not supported.";
methods = {
  "rigid",          "rigid"
  "rigid2",         "rigid"
  "affine",         "rigid"
  "affine-ish",     "rigid"
  "nonrigid",       "nonrigid"
  "nonrigid_lowrank", "nonrigid"
  "Rigid",          unsupported
  "rigi",           unsupported
  "affin",          unsupported
  "nonrigi",        unsupported
  " rigid",         unsupported
  "",               unsupported
  5,                "Invalid transformation\n"
  {"rigid"},        "Invalid transformation\n"
  ["rigid"; "rigid"], "Invalid transformation\n"
};
for i = 1:rows (methods)
  T = turn; T.method = methods{i, 1};
  label = sprintf ("method %d (%s)", i, class (methods{i, 1}));
  if (ischar (methods{i, 1}) && rows (methods{i, 1}) <= 1)
    label = sprintf ("method \"%s\"", methods{i, 1});
  end
  switch (methods{i, 2})
    case "rigid"
      expect_equal (warp_silently ([1 0], T), [1 3], label);
    case "nonrigid"
      N = nonrigid; N.method = methods{i, 1};
      expect_near (warp_silently (1, N), 6.213061, 5e-7, label);
    otherwise
      expect_output (@() warp_points ([1 0], T), methods{i, 2}, label);
  end
end
expect_output (@() warp_points (1, struct ("method", "similarity")), unsupported,
               "unsupported: no other field is examined");

% The fields are checked in this order: each step adds the field the previous one missed.
steps = {
  "rigid",    {"s", 1, "R", eye(2), "t", [0; 0]}
  "nonrigid", {"Y", zeros(3, 2), "beta", 1, "W", zeros(3, 2), "Yorig", zeros(3, 2), "s", 1, ...
               "t", [0; 0], "normal", struct()}
};
for i = 1:rows (steps)
  T = struct ("method", steps{i, 1});
  fields = steps{i, 2};
  for f = 1:2:numel (fields)
    expect_output (@() warp_points ([1 2], T), sprintf ("No %s\n", fields{f}),
                   sprintf ("%s without %s", steps{i, 1}, fields{f}));
    T.(fields{f}) = fields{f + 1};
  end
end
normals = {"xd", [0 0], "yd", [0 0], "xscale", 1, "yscale", 1};
for f = 1:2:numel (normals)
  expect_output (@() warp_points ([1 2], T), sprintf ("No %s\n", normals{f}),
                 sprintf ("nonrigid without normal.%s", normals{f}));
  T.normal.(normals{f}) = normals{f + 1};
end
expect_equal (warp_silently ([1 2], T), [1 2], "nonrigid, every field present");
expect_output (@() warp_points ([1 2], struct ("method", "rigid", "s", [1 1], "t", 1)), "Invalid s\n",
               "s is checked before R");

% Every problem of a field, as one table: the field (a path in the structure), its value, the line.
nr = T;  % the complete nonrigid structure of the points [1 2]
problems = {
  "Y",            zeros(3, 3),          "Y wrong dimension\n"
  "Y",            cell(3, 2),           "Invalid Y\n"
  "beta",         [1 1],                "Invalid beta\n"
  "beta",         [],                   "Invalid beta\n"
  "beta",         single(1),            "Invalid beta\n"
  "beta",         "b",                  "Invalid beta\n"
  "W",            zeros(4, 2),          "W wrong dimension\n"
  "W",            zeros(3, 1),          "W wrong dimension\n"
  "W",            single(zeros(3, 2)),  "Invalid W\n"
  "W",            sparse(zeros(3, 2)),  "Invalid W\n"
  "W",            complex(zeros(3, 2)), "Invalid W\n"
  "Yorig",        zeros(2, 2),          "Yorig wrong dimension\n"
  "Yorig",        int8(zeros(3, 2)),    "Invalid Yorig\n"
  "s",            zeros(2, 1),          "Invalid s\n"
  "s",            true,                 "Invalid s\n"
  "t",            [0 0],                "t wrong dimension\n"
  "t",            zeros(3, 1),          "t wrong dimension\n"
  "t",            {0; 0},               "Invalid t\n"
  "normal",       5,                    "Invalid normal\n"
  "normal.xd",    [0; 0],               "Invalid xd\n"
  "normal.xd",    [0 0 0],              "xd wrong dimension\n"
  "normal.xd",    single([0 0]),        "Invalid xd\n"
  "normal.yd",    [0; 0],               "Invalid yd\n"
  "normal.yd",    [0 0 0],              "yd wrong dimension\n"
  "normal.yd",    "ab",                 "Invalid yd\n"
  "normal.xscale", [1 2],               "Invalid xscale\n"
  "normal.xscale", uint8(1),            "Invalid xscale\n"
  "normal.yscale", {},                  "Invalid yscale\n"
  "normal.yscale", complex(1, 0),       "Invalid yscale\n"
};
for i = 1:rows (problems)
  T = nr;
  path = strsplit (problems{i, 1}, ".");
  T = setfield (T, path{:}, problems{i, 2});
  expect_output (@() warp_points ([1 2], T), problems{i, 3},
                 sprintf ("nonrigid %s, a %s %s", problems{i, 1}, class (problems{i, 2}), mat2str (size (problems{i, 2}))));
end
rigid2 = struct ("method", "rigid", "s", 1, "R", eye (2), "t", [0; 0]);
problems = {
  "R", eye(3),            "R wrong dimension\n"
  "R", zeros(2, 3),       "R wrong dimension\n"
  "R", single(eye(2)),    "Invalid R\n"
  "t", [0 0],             "t wrong dimension\n"
  "s", [],                "Invalid s\n"
};
for i = 1:rows (problems)
  T = setfield (rigid2, problems{i, 1}, problems{i, 2});
  expect_output (@() warp_points ([1 2], T), problems{i, 3}, sprintf ("rigid %s", problems{i, 3}(1:end-1)));
end
expect_equal (warp_silently ([1 2], setfield (nr, "R", "ignored")), [1 2], "nonrigid does not read R");
T = nr; T.Y = zeros (3, 3); T.beta = [];
expect_output (@() warp_points ([1 2], T), "Y wrong dimension\n", "Y is checked before beta");

% Refused calls.
expect_output (@() warp_points (), "Need to provide points and a transformation\n", "no input");
expect_output (@() warp_points ([1 2]), "Need to provide points and a transformation\n", "one input");
expect_output (@() warp_points ([1 2], 5), "Invalid transformation\n", "transformation not a structure");
expect_output (@() warp_points ([1 2], {rigid2}), "Invalid transformation\n", "transformation in a cell");
expect_output (@() warp_points ([1 2], struct ("method", {})), "Invalid transformation\n",
               "a structure array without elements");
expect_output (@() warp_points ([1 2], setfield (nr, "normal", struct ("xd", {}))), "Invalid normal\n",
               "a normalisation without elements");
expect_output (@() warp_points ([1 2], struct ("s", 1)), "No method\n", "no method");
points = {single([1 2]), [1 2] + 1i, sparse([1 2]), {1, 2}, "ab", int16([1 2]), zeros(2^32, 0), ...
          zeros(0, 2^32), zeros(0, 2^16, 2^16)};
for i = 1:numel (points)
  expect_output (@() warp_points (points{i}, rigid2), "Invalid points\n", sprintf ("points of class %s, size %s",
                 class (points{i}), mat2str (size (points{i}))));
end
% Points of more dimensions: M rows, and D the product of the other extents (the host's column count).
Z3 = reshape ([1 -2 3 0.5], 2, 1, 2);
expect_equal (warp_points (Z3, rigid2), warp_points (reshape (Z3, 2, 2), rigid2), "a 2-by-1-by-2 array: 2 points in 2-D");
expect_equal (size (warp_points (zeros (3, 1, 1, 2), rigid2)), [3 2], "a 3-by-1-by-1-by-2 array: a 3-by-2 result");
expect_output (@() warp_points (ones (2, 2, 2), rigid2), "R wrong dimension\n", "a 2-by-2-by-2 array: 2 points in 4-D");
T = nr; T.Y = zeros (2^32, 0); T.W = zeros (2^32, 0); T.Yorig = zeros (2^32, 0);
T.normal.xd = zeros (1, 0); T.normal.yd = zeros (1, 0); T.t = zeros (0, 1);
expect_output (@() warp_points (zeros (1, 0), T), "Invalid Y\n", "more centres than a 32-bit count");

% A kernel row that cannot be obtained (2^31 centres with no coordinates) is an error, not a crash.
code = ["N = struct ('xd', zeros (1, 0), 'yd', zeros (1, 0), 'xscale', 1, 'yscale', 1); " ...
        "c = zeros (2^31, 0); " ...
        "warp_points (zeros (1, 0), struct ('method', 'nonrigid', 'Y', c, 'beta', 1, 'W', c, 'Yorig', c, " ...
        "'s', 1, 't', zeros (0, 1), 'normal', N))"];
expect_equal (error_under_memory_limit (code, 1.5 * 2^30), "warp_points: Unknown Error",
              "no memory for the kernel row");
