% displacement_field: the frame, rigid, affine and nonrigid transformations against warp_points
% (the rigid family and "direct" to the bit, "fgt" within its accuracy), a T from register_points,
% the INR vector field it makes, and the refused calls.

grid_points = @(sz, s) [reshape(ndgrid((0:sz(1) - 1) * s(1), 1:sz(2), 1:sz(3)), [], 1), ...
                        reshape(permute(ndgrid((0:sz(2) - 1) * s(2), 1:sz(1), 1:sz(3)), [2 1 3]), [], 1), ...
                        reshape(permute(ndgrid((0:sz(3) - 1) * s(3), 1:sz(1), 1:sz(2)), [2 3 1]), [], 1)];
as_field = @(B, P, sz) reshape(B - P, [sz 3]);

% The frame: F(i, j, k, :) belongs to the voxel at ((i-1) sx, (j-1) sy, (k-1) sz).
sz = [7 5 4];
s = [0.75, 1.5, 2.5];
shift = struct ("method", "rigid", "s", 2, "R", eye (3), "t", [1; 2; 3]);
F = displacement_field (shift, sz, s);
expect_equal (size (F), [sz 3], "frame: F is size-by-3");
expect_equal (squeeze (F(1, 1, 1, :))', [1 2 3], "frame: the first voxel is the origin");
expect_equal (squeeze (F(7, 5, 4, :))', [6 * 0.75, 4 * 1.5, 3 * 2.5] + [1 2 3], "frame: the last voxel");

% Rigid and affine: the bits of warp_points(P, T) - P at every voxel; method read by its leading
% characters, as warp_points reads it; one plane when size has two elements.
P = grid_points (sz, s);
c = cosd (40); n = sind (40);
rigid = struct ("method", "rigid", "s", 1.1, "R", [c n 0; -n c 0; 0 0 1], "t", [4; -2; 0.5]);
affine = struct ("method", "affine-3d", "s", 1, "R", [1.1 0.2 0; -0.1 0.9 0.3; 0.05 0 1.2], "t", [-1; 0; 2]);
for T = {rigid, affine}
  expect_equal (displacement_field (T{1}, sz, s), as_field (warp_points (P, T{1}), P, sz),
                ["the bits of warp_points: " T{1}.method]);
end
[F, info] = displacement_field (rigid, [7 5], s);
expect_equal (F, as_field (warp_points (P(1:35, :), rigid), P(1:35, :), [7 5 1]), "size of two: one plane");
expect_equal (info, struct ("engine", "direct", "bound", 0), "info of the rigid family");

% Nonrigid: a T that register_points returns, for a grid around its points.
rand ("seed", 7); randn ("seed", 7);
u = randn (300, 3);
X = 20 * u ./ sqrt (sum (u .^ 2, 2)) + [30 25 20];
Y = X + [2, -1, 1.5] + 1.5 * sin (X(:, [2 3 1]) / 8);
T = register_points (X, Y, "method", "nonrigid", "beta", 1, "maxIterations", 40);
sz = [30 26 22];
s = [2, 2, 1.8];
P = grid_points (sz, s);
exact = as_field (warp_points (P, T), P, sz);
[F, info] = displacement_field (T, sz, s, "engine", "direct");
expect_equal (F, exact, "nonrigid, direct: the bits of warp_points");
expect_equal (info, struct ("engine", "direct", "bound", 0), "nonrigid, direct: info");
for accuracy = [1e-3 * 1.8, 1e-6]
  [F, info] = displacement_field (T, sz, s, "Engine", "FGT", "accuracy", accuracy);
  err = max (abs (F(:) - exact(:)));
  expect_true (strcmp (info.engine, "fgt") && info.bound <= accuracy && err <= info.bound,
               sprintf ("nonrigid, fgt, accuracy %g: error %.2g within the bound %.2g", accuracy, err, info.bound));
end
expect_equal (displacement_field (T, sz, s, "engine", "fgt", "threads", 1),
              displacement_field (T, sz, s, "engine", "fgt", "threads", 3), "nonrigid, fgt: the same bits on any threads");
[F, info] = displacement_field (T, sz, s);
expect_true (max (abs (F(:) - exact(:))) <= 1e-3 * 1.8, "nonrigid, default: within 1e-3 of the smallest spacing");

% The field as a 3-component INR vector field reads back as itself, rounded to single as the file
% stores it.
file = [tempname() ".inr.gz"];
evalc ("saveBlockVolume (file, F, s);");
evalc ("[G, spacing] = loadBlockVolume (file);");
delete (file);
expect_equal (G, double (single (F)), "INR vector field: reads back as the field");
expect_equal (spacing, double (single (s)), "INR vector field: the spacing, as single");

ok = rigid;
nr = T;
calls = {
  {T, sz},                           "usage", "usage: [F, info] = displacement_field(T, size, spacing, Name, Value, ...)"
  {3, sz, s},                        "T", "T must be a transformation structure, as register_points returns (not a double)"
  {struct("method", {}), sz, s},     "T", "T must be a transformation structure, as register_points returns (not an empty one)"
  {struct("s", 1), sz, s},           "T", "T has no field method"
  {setfield(ok, "method", 3), sz, s}, "T", "T.method must be text"
  {setfield(ok, "method", "Rigid"), sz, s}, "T", "T.method must begin with \"rigid\", \"affine\" or \"nonrigid\", as warp_points reads it (not \"Rigid\")"
  {rmfield(ok, "R"), sz, s},         "T", "T has no field R"
  {setfield(ok, "R", single(eye(3))), sz, s}, "T", "T.R must be a real, full double array"
  {setfield(ok, "R", eye(2)), sz, s}, "T", "T.R must be 3-by-3 (it is 2-by-2)"
  {setfield(ok, "t", [1 2 3]), sz, s}, "T", "T.t must be 3-by-1 (it is 1-by-3)"
  {setfield(ok, "s", NaN), sz, s},   "T", "T.s must hold no NaN or Inf"
  {setfield(nr, "Y", "abc"), sz, s}, "T", "T.Y must be a numeric array"
  {setfield(nr, "Y", nr.Y(:, 1:2)), sz, s}, "T", "T.Y must have 3 columns, one per axis of the volume (it is 300-by-2)"
  {setfield(nr, "W", nr.W(1:2, :)), sz, s}, "T", "T.W must be 300-by-3 (it is 2-by-3)"
  {setfield(nr, "beta", 0), sz, s},  "T", "T.beta must be positive"
  {setfield(nr, "normal", 1), sz, s}, "T", "T.normal must be a structure"
  {rmfield(nr, "normal"), sz, s},    "T", "T has no field normal"
  {setfield(nr, "normal", rmfield(nr.normal, "xd")), sz, s}, "T", "T.normal has no field xd"
  {setfield(nr, "normal", setfield(nr.normal, "yscale", -1)), sz, s}, "T", "T.normal.yscale must be positive"
  {ok, [2 2 2 2], s},                "size", "size must be two or three whole numbers >= 0, the voxels along x, y and z"
  {ok, [2 2.5 2], s},                "size", "size must be two or three whole numbers >= 0, the voxels along x, y and z"
  {ok, [2^31 1 1], s},               "size", "size must be at most 2147483647 voxels along each axis"
  {ok, sz, [1 1 -1]},                "spacing", "spacing must be three positive numbers, millimetres along x, y and z"
  {ok, sz, s, "accuracy"},           "options", "options come in name-value pairs: displacement_field(..., 'accuracy', value)"
  {ok, sz, s, 1, 2},                 "options", "option names must be text (option 1 is a double)"
  {ok, sz, s, "tol", 2},             "options", "unknown option \"tol\"; the options are accuracy, engine, threads"
  {ok, sz, s, "accuracy", 0},        "accuracy", "accuracy must be a positive real scalar"
  {ok, sz, s, "engine", "exact"},    "engine", "engine must be \"auto\", \"fgt\" or \"direct\""
  {ok, sz, s, "threads", 1.5},       "threads", "threads must be a whole number >= 1"
};
expect_refused ("displacement_field", calls);

% Its private engine, called other than by displacement_field, refuses the call.
private_engine = fullfile (fileparts (which ("displacement_field")), "private");
here = cd (private_engine);
engine = @scan_field;
cd (here);
expect_error (@() engine (1), "scan_field: bad arguments; call displacement_field instead", "the private engine: called from elsewhere");
