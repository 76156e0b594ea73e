% warp_volume: the frame, shifts by whole voxels and a quarter turn exactly, linear interpolation by
% hand and against interpn, labels with "nearest", classes, fill, nonrigid transformations, threads
% and the refused calls.

grid_points = @(sz, s) [reshape(ndgrid((0:sz(1) - 1) * s(1), 1:sz(2), 1:sz(3)), [], 1), ...
                        reshape(permute(ndgrid((0:sz(2) - 1) * s(2), 1:sz(1), 1:sz(3)), [2 1 3]), [], 1), ...
                        reshape(permute(ndgrid((0:sz(3) - 1) * s(3), 1:sz(1), 1:sz(2)), [2 3 1]), [], 1)];
identity = struct ("method", "rigid", "s", 1, "R", eye (3), "t", zeros (3, 1));
rand ("seed", 3); randn ("seed", 3);
V = randn (9, 8, 7);
s = [0.7, 1.3, 2.9];

% The frame: the identity onto the same grid gives V; onto a grid of half the spacing, every second
% voxel is V's.
expect_equal (warp_volume (V, s, identity, size (V), s), V, "frame: identity");
W = warp_volume (V, s, identity, [17 15 13], s / 2);
expect_equal (W(1:2:end, 1:2:end, 1:2:end), V, "frame: a grid of half the spacing");

% A shift by whole voxels gives the shifted volume exactly, fill where it leaves V.
shift = setfield (identity, "t", [2 * 0.7; -1 * 1.3; 3 * 2.9]);
for cls = {"double", "single", "uint8", "int16"}
  U = cast (100 * abs (V), cls{1});
  W = warp_volume (U, s, shift, size (V), s, "fill", 5);
  want = cast (5 * ones (size (V)), cls{1});
  want(1:7, 2:8, 1:4) = U(3:9, 1:7, 4:7);
  expect_equal (W, want, ["a shift by whole voxels, exactly: " cls{1}]);
end
% A quarter turn about z (cos(pi/2) is 6e-17, not 0): the rotated volume, exactly.
quarter = struct ("method", "rigid", "s", 1, "R", [cos(pi/2) sin(pi/2) 0; -sin(pi/2) cos(pi/2) 0; 0 0 1], ...
                  "t", [8; 0; 0]);
expect_equal (warp_volume (V, [1 1 1], quarter, [8 9 7], [1 1 1]), permute (V(end:-1:1, :, :), [2 1 3]),
              "a quarter turn, exactly");

% Linear interpolation by hand: a 2x2x2 volume sampled at voxel coordinates (0.25, 0.5, 0.75).
C = reshape ([1 2 3 5 7 11 13 17], 2, 2, 2);
point = setfield (identity, "t", [0.5; 0.5; 3]);
expect_equal (warp_volume (C, [2 1 4], point, [1 1 1], [1 1 1]), 8.84375, "linear: by hand");
expect_equal (warp_volume (C, [2 1 4], setfield (point, "t", [2; 1; 4]), [1 1 1], [1 1 1]), 17,
              "linear: the last voxel centre is inside");
expect_equal (warp_volume (C, [2 1 4], setfield (point, "t", [2.01; 1; 4]), [1 1 1], [1 1 1]), 0,
              "linear: beyond it, fill");

% Against interpn, at the points warp_points gives, with fill outside the box of voxel centres.
c = cosd (25); n = sind (25);
turn = struct ("method", "affine", "s", 1, "R", [c n 0.1; -n c 0; 0.05 0 1.1], "t", [1; -0.5; 0.7]);
osz = [10 9 8];
os = [0.8, 1.1, 2.5];
u = warp_points (grid_points (osz, os), turn) ./ s + 1;
want = reshape (interpn (V, u(:, 1), u(:, 2), u(:, 3), "linear", -3), osz);
expect_near (warp_volume (V, s, turn, osz, os, "fill", -3), want, 1e-12, "linear: interpn's values");
S = single (V);
expect_near (warp_volume (S, s, turn, osz, os, "fill", -3), single (want), 4 * eps ("single"),
             "linear, single: interpn's values, rounded to single");
expect_equal (class (warp_volume (S, s, turn, osz, os)), "single", "linear, single: the class kept");

% Labels stay labels with "nearest": each output voxel the label of the nearest voxel.
L = uint8 (7 * (V > 0.5) + 3 * (V < -0.5));
near = round (u - 1);
inside = all (near >= 0 & near <= size (V) - 1 & u - 1 >= 0 & u - 1 <= size (V) - 1, 2);
index = sub2ind (size (V), near(inside, 1) + 1, near(inside, 2) + 1, near(inside, 3) + 1);
want = zeros (osz, "uint8");
want(inside) = L(index);
W = warp_volume (L, s, turn, osz, os, "interpolation", "Nearest");
expect_equal (W, want, "nearest: the nearest voxel's label");
expect_true (all (ismember (W(:), [0 3 7])), "nearest: labels stay labels");
M = V > 0;
want = false (osz);
want(inside) = M(index);
expect_equal (warp_volume (M, s, turn, osz, os, "interpolation", "nearest"), want, "nearest, logical: the mask's values");
expect_equal (class (warp_volume (M, s, turn, osz, os)), "logical", "linear, logical: still logical");

% Nonrigid: "direct" samples at warp_points' points; "fgt" moves no point by more than accuracy.
Yo = [4 4 8; 2 6 12; 5 3 3] + randn (3, 3);
nr = struct ("method", "nonrigid", "Y", Yo, "beta", 0.8, "W", 0.3 * randn (3, 3), "Yorig", Yo, ...
             "normal", struct ("xd", [0.3 0 -0.2], "yd", [0 0 0], "xscale", 5, "yscale", 5), ...
             "s", 1, "t", zeros (3, 1));
u = warp_points (grid_points (osz, os), nr) ./ s + 1;
want = reshape (interpn (V, u(:, 1), u(:, 2), u(:, 3), "linear", 0), osz);
[W, info] = warp_volume (V, s, nr, osz, os, "engine", "direct");
expect_near (W, want, 1e-12, "nonrigid, direct: at warp_points' points");
expect_equal (info, struct ("engine", "direct", "bound", 0), "nonrigid, direct: info");
[W, info] = warp_volume (V, s, nr, osz, os, "engine", "fgt", "accuracy", 1e-9);
expect_true (strcmp (info.engine, "fgt") && info.bound <= 1e-9, "nonrigid, fgt: its bound within the accuracy");
expect_near (W(W ~= 0 & want ~= 0), want(W ~= 0 & want ~= 0), 1e-7, "nonrigid, fgt: the points within accuracy");
expect_equal (warp_volume (V, s, nr, osz, os, "threads", 1), warp_volume (V, s, nr, osz, os, "threads", 4),
              "nonrigid: the same values on any threads");

calls = {
  {V, s, identity, size(V)},         "usage", "usage: [W, info] = warp_volume(V, spacing, T, outSize, outSpacing, Name, Value, ...)"
  {"abc", s, identity, [2 2 2], s},  "V", "V must be a numeric or logical array (not a char)"
  {V, [1 1 NaN], identity, [2 2 2], s}, "spacing", "spacing must be three positive numbers, millimetres along x, y and z"
  {V, s, rmfield(identity, "t"), [2 2 2], s}, "T", "T has no field t"
  {V, s, identity, [-1 2 2], s},     "outSize", "outSize must be two or three whole numbers >= 0, the voxels along x, y and z"
  {V, s, identity, [1 2^31 1], s},   "outSize", "outSize must be at most 2147483647 voxels along each axis"
  {V, s, identity, [2 2 2], [1 1]},  "outSpacing", "outSpacing must be three positive numbers, millimetres along x, y and z"
  {V, s, identity, [2 2 2], s, "fill"}, "options", "options come in name-value pairs: warp_volume(..., 'interpolation', value)"
  {V, s, identity, [2 2 2], s, {1}, 2}, "options", "option names must be text (option 1 is a cell)"
  {V, s, identity, [2 2 2], s, "method", 2}, "options", "unknown option \"method\"; the options are interpolation, fill, accuracy, engine, threads"
  {V, s, identity, [2 2 2], s, "interpolation", "cubic"}, "interpolation", "interpolation must be \"linear\" or \"nearest\""
  {V, s, identity, [2 2 2], s, "fill", [1 2]}, "fill", "fill must be a real scalar"
  {V, s, identity, [2 2 2], s, "accuracy", -1}, "accuracy", "accuracy must be a positive real scalar"
  {V, s, identity, [2 2 2], s, "engine", 1}, "engine", "engine must be \"auto\", \"fgt\" or \"direct\""
  {V, s, identity, [2 2 2], s, "threads", -2}, "threads", "threads must be a whole number >= 1"
};
expect_refused ("warp_volume", calls);

% Its private engine, called other than by warp_volume, refuses the call.
private_engine = fullfile (fileparts (which ("warp_volume")), "private");
here = cd (private_engine);
engine = @scan_warp;
cd (here);
expect_error (@() engine (1), "scan_warp: bad arguments; call warp_volume instead", "the private engine: called from elsewhere");
