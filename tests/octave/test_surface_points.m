% surface_points: the frame, the points of smooth analytic shapes against their true surfaces, label
% boundaries, the default level, thinning, classes, threads and the refused calls.

% The frame: voxel (i, j, k) at ((i-1) sx, (j-1) sy, (k-1) sz) mm. One labelled voxel in each of two
% opposite corners: the middles of the edges to its neighbours.
V = zeros (5, 4, 3, "uint8");
V(1, 1, 1) = 2;
V(5, 4, 3) = 2;
s = [0.5, 2, 3];
P = surface_points (V, s, "label", 2);
expect_equal (P, [0.25 0 0; 0 1 0; 0 0 1.5; 2 6 4.5; 2 5 6; 1.75 6 6], "frame: the corner voxels' edges");

% A distance map of a sphere of radius 15 in a 60x70x50 volume (where Octave 7's isosurface puts
% vertices up to 79 voxels from the centre): every point on the sphere within a hundredth of a voxel.
c = [30.3, 35.1, 24.7];
[x, y, z] = ndgrid (0:59, 0:69, 0:49);
D = sqrt ((x - c(1)) .^ 2 + (y - c(2)) .^ 2 + (z - c(3)) .^ 2);
P = surface_points (D, [1 1 1], "level", 15);
r = sqrt (sum ((P - c) .^ 2, 2));
expect_true (rows (P) > 4000 && max (abs (r - 15)) < 0.01, "sphere: within 0.01 voxel of its surface");

% An ellipsoid of radii 20, 14 and 9 mm, as the zero set of a smooth implicit function, voxels of
% 1 x 1.2 x 0.8 mm: the distance of every point to the true surface (the nearest point found by
% bisection on the Lagrange multiplier), below 0.05 of a voxel.
a = [20, 14, 9];
c = [26.2, 24.9, 15.1];
s = [1, 1.2, 0.8];
[x, y, z] = ndgrid ((0:53) * s(1), (0:42) * s(2), (0:38) * s(3));
E = sqrt (((x - c(1)) / a(1)) .^ 2 + ((y - c(2)) / a(2)) .^ 2 + ((z - c(3)) / a(3)) .^ 2) - 1;
P = surface_points (E, s, "level", 0);
Q = abs (P - c);
lo = -min (a) ^ 2 * ones (rows (Q), 1);
hi = max (a) * sqrt (sum (Q .^ 2, 2));
for it = 1:200
  % t solves sum (a.^2 q.^2 ./ (t + a.^2).^2) = 1: the nearest surface point is a.^2 q ./ (t + a.^2).
  t = (lo + hi) / 2;
  f = sum ((a .^ 2 .* Q ./ (t + a .^ 2)) .^ 2 ./ a .^ 2, 2) - 1;
  lo(f > 0) = t(f > 0);
  hi(f <= 0) = t(f <= 0);
end
nearest = a .^ 2 .* Q ./ (t + a .^ 2);
gap = sqrt (sum ((nearest - Q) .^ 2, 2));
expect_true (rows (P) > 3000 && max (gap) < 0.05 * min (s), "ellipsoid: within 0.05 voxel of its surface");

% Label boundaries: one point per edge between the label and the rest, each in the middle, within
% half a voxel of the labelled sphere; logical volumes at the default level give the same points.
M = D < 15;
labels = uint8 (M) * 3 + 1;
P = surface_points (labels, [1 1 1], "label", 4);
edges = nnz (diff (M, 1, 1)) + nnz (diff (M, 1, 2)) + nnz (diff (M, 1, 3));
expect_equal (rows (P), edges, "label: a point per edge between the label and the rest");
expect_true (all (abs (sqrt (sum ((P - [30.3, 35.1, 24.7]) .^ 2, 2)) - 15) < 0.5),
             "label: within half a voxel of the labelled shape");
expect_equal (surface_points (M, [1 1 1]), P, "logical volume: the default level is half way, 0.5");
expect_equal (surface_points (labels, [1 1 1], "label", 4.5), zeros (0, 3), "label: a value V cannot hold");
expect_equal (surface_points (labels, [1 1 1], "LABEL", 9), zeros (0, 3), "label: a value V does not hold");

% The classes give the same points; the default level is half way between the smallest and largest
% value (NaN and Inf left out); NaN voxels give no point.
R = round (D);
want = surface_points (R, [1 1 1], "level", 17.5);
for cls = {"single", "uint8", "int16", "uint32", "int64"}
  expect_equal (surface_points (cast (R, cls{1}), [1 1 1], "level", 17.5), want, ["class " cls{1}]);
end
C = R(:, :, 10:40);
C(C > 35) = 35;
expect_equal (surface_points (C, [1 1 1]), surface_points (C, [1 1 1], "level", (min (C(:)) + 35) / 2),
              "default level: half way");
C(1, 1, 1) = Inf;
C(2, 1, 1) = NaN;
expect_equal (surface_points (C, [1 1 1]), surface_points (C, [1 1 1], "level", (min (C(:)) + 35) / 2),
              "default level: NaN and Inf left out");
expect_equal (surface_points ([0 NaN 1; 0 0 1], [1 1 1], "level", 0.5), [1 1.5 0],
              "NaN voxels: no point on their edges");
expect_equal (surface_points (zeros (0, 3, 3), [1 1 1]), zeros (0, 3), "an empty volume: no points");
expect_equal (surface_points (NaN (3, 3, 3), [1 1 1]), zeros (0, 3), "a NaN volume: no points");

% count: at most K points spread over the surface, each one of the full set, in scan order.
all_points = surface_points (D, [1 1 1], "level", 15);
for K = [1, 50, 800]
  P = surface_points (D, [1 1 1], "level", 15, "count", K);
  [found, where] = ismember (P, all_points, "rows");
  expect_true (rows (P) <= K && rows (P) >= 0.8 * K && all (found) && issorted (where),
               sprintf ("count %d: at most that many of the points, in order", K));
end
P = surface_points (D, [1 1 1], "level", 15, "count", 800);
far = 0;
for i = 1:7:rows (all_points)
  far = max (far, sqrt (min (sum ((P - all_points(i, :)) .^ 2, 2))));
end
% 800 points on a sphere of area 2827: about 1.9 voxels apart.
expect_true (far < 3.8, "count: every point of the surface near a kept one");
expect_equal (surface_points (D, [1 1 1], "level", 15, "count", 0), zeros (0, 3), "count 0: no points");
expect_equal (surface_points (D, [1 1 1], "level", 15, "count", 1e9), all_points, "count above the points: all");
expect_equal (surface_points (D, [1 1 1], "level", 15, "threads", 1),
              surface_points (D, [1 1 1], "level", 15, "threads", 3), "threads: the same points");

refused = {
  {D},                              "usage", "usage: P = surface_points(V, spacing, Name, Value, ...)"
  {{1}, [1 1 1]},                   "V", "V must be a numeric or logical array (not a cell)"
  {D + 1i, [1 1 1]},                "V", "V must be real, not complex"
  {sparse(D(:, :, 1)), [1 1 1]},    "V", "V must be full, not sparse"
  {ones(2, 2, 2, 2), [1 1 1]},      "V", "V must be a volume of at most three dimensions (it has 4)"
  {D, [1 1]},                       "spacing", "spacing must be three positive numbers, millimetres along x, y and z"
  {D, [1 0 1]},                     "spacing", "spacing must be three positive numbers, millimetres along x, y and z"
  {D, [1 1 1], "level"},            "options", "options come in name-value pairs: surface_points(..., 'level', value)"
  {D, [1 1 1], 1, 2},               "options", "option names must be text (option 1 is a double)"
  {D, [1 1 1], "levels", 3},        "options", "unknown option \"levels\"; the options are level, label, count, threads"
  {D, [1 1 1], "level", NaN},       "level", "level must be a finite real scalar"
  {D, [1 1 1], "level", [1 2]},     "level", "level must be a finite real scalar"
  {D, [1 1 1], "label", "a"},       "label", "label must be a real scalar"
  {D, [1 1 1], "level", 1, "label", 2}, "label", "give level or label, not both"
  {D, [1 1 1], "count", -1},        "count", "count must be a whole number >= 0 (Inf: every point)"
  {D, [1 1 1], "count", 2.5},       "count", "count must be a whole number >= 0 (Inf: every point)"
  {D, [1 1 1], "threads", 0},       "threads", "threads must be a whole number >= 1"
};
expect_refused ("surface_points", refused);

% Its private engine, called other than by surface_points, refuses the call.
private_engine = fullfile (fileparts (which ("surface_points")), "private");
here = cd (private_engine);
engine = @scan_surface;
cd (here);
expect_error (@() engine (1), "scan_surface: bad arguments; call surface_points instead", "the private engine: called from elsewhere");
