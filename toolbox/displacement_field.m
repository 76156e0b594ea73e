function [F, info] = displacement_field(T, sz, spacing, varargin)
%DISPLACEMENT_FIELD  The displacement T(p) - p of a transformation at every voxel of a grid.
%   F = displacement_field(T, size, spacing)
%   [F, info] = displacement_field(T, size, spacing, Name, Value, ...)
%
%   Example:
%     T = struct('method', 'rigid', 's', 1, 'R', [0 -1 0; 1 0 0; 0 0 1], 't', [100; 0; 0]);
%     F = displacement_field(T, [64 64 32], [1.5 1.5 3]);   % a quarter turn about z, shifted
%     saveBlockVolume('field.inr.gz', F, [1.5 1.5 3]);      % a 3-component INR vector field
%
%   F is the size(1)-by-size(2)-by-size(3)-by-3 double array whose F(i, j, k, :) is T(p) - p for
%   the voxel p = ((i-1)*sx, (j-1)*sy, (k-1)*sz) millimetres of a grid of that size and spacing
%   [sx sy sz] (the frame of the volume functions: see SURFACE_POINTS), and T(p) = warp_points(p, T).
%   saveBlockVolume(file, F, spacing) writes it as a 3-component INR vector field.
%
%   T is any transformation WARP_POINTS takes, in three dimensions, such as REGISTER_POINTS returns
%   (only its first element is read, and method by its leading characters, as warp_points does;
%   the numbers must be finite, and for "nonrigid" beta and normal.yscale positive):
%     "rigid", "affine"  T(p) = s * p * R + t', computed as warp_points computes it: F has the bits
%                        of warp_points(P, T) - P for the voxel centres P
%     "nonrigid"         T(p) = xd + xscale/yscale * (p - yd) + xscale * sum over k of
%                        exp(-|p - Yorig(k,:)|^2 / (2*(beta*yscale)^2)) * W(k,:). The sum is a Gauss
%                        transform of the columns of W, computed (engine "fgt") by tensor-product
%                        Chebyshev interpolation on blocks of the grid from its exact values at the
%                        blocks' nodes, with every coordinate within accuracy of the exact value (the
%                        interpolation error and the centres left out of each block bounded from
%                        above; info.bound is the largest such bound); or ("direct") exactly as
%                        warp_points computes it, at the cost of K exponentials per voxel
%
%   Inputs:
%     T        the transformation structure
%     size     two or three whole numbers >= 0: the voxels along x, y and z (two: one plane), as
%              size(V) gives them for a volume V
%     spacing  three positive numbers: the voxel size along x, y and z in millimetres
%
%   Outputs:
%     F     the displacement field, double
%     info  a structure: engine ("direct" or "fgt", what computed F) and bound (the largest error
%           of any element of F that the engine allows, in millimetres: 0 for "direct" and the
%           rigid family, whose arithmetic is warp_points' own, to rounding)
%
%   Options (names and text values in any case):
%     accuracy  nonrigid: the largest error allowed in any element of F, millimetres; default 1e-3
%               of the smallest spacing
%     engine    nonrigid: "auto" (default: "fgt", unless the direct sum is cheaper, for a few voxels
%               or centres), "fgt" or "direct"
%     threads   the threads to use, a whole number >= 1; default every core. F is the same for any
%               number.
%
%   Memory: F and, per thread, a few blocks' worth of scratch; no other array of the grid's size.
%
%   Errors, with the identifier quor:displacement_field:<argument> (usage, T, size, spacing,
%   options or the option's name):
%     "usage: [F, info] = displacement_field(T, size, spacing, Name, Value, ...)"   fewer than three
%     inputs
%     "T must be a transformation structure, as register_points returns (not a double)" (or "(not an
%     empty one)"), "T has no field method", "T.method must be text",
%     "T.method must begin with "rigid", "affine" or "nonrigid", as warp_points reads it (not
%     "similarity")",
%     then by field, in warp_points' order (Y, beta, W, Yorig for "nonrigid"; s; R for the rigid
%     family; t; normal and its xd, yd, xscale and yscale for "nonrigid"), for example
%     "T has no field W", "T.W must be a real, full double array", "T.Y must be a numeric array",
%     "T.W must be 300-by-3 (it is 2-by-3)", "T.Y must have 3 columns, one per axis of the volume
%     (it is 300-by-2)", "T.t must hold no NaN or Inf", "T.normal must be a structure",
%     "T.normal has no field xd", "T.beta must be positive", "T.normal.yscale must be positive"
%     "size must be two or three whole numbers >= 0, the voxels along x, y and z",
%     "size must be at most 2147483647 voxels along each axis"
%     "spacing must be three positive numbers, millimetres along x, y and z"
%     "options come in name-value pairs: displacement_field(..., 'accuracy', value)",
%     "option names must be text (option 1 is a double)",
%     "unknown option "tol"; the options are accuracy, engine, threads"
%     "accuracy must be a positive real scalar", "engine must be "auto", "fgt" or "direct"",
%     "threads must be a whole number >= 1"
%
%   See also WARP_VOLUME, WARP_POINTS, REGISTER_POINTS, SAVEBLOCKVOLUME, SURFACE_POINTS.

  fname = 'displacement_field';
  if nargin < 3
    error('quor:displacement_field:usage', 'usage: [F, info] = displacement_field(T, size, spacing, Name, Value, ...)');
  end
  map = scan_transform(fname, T);
  sz = scan_grid(fname, sz, 'size');
  spacing = scan_spacing(fname, spacing, 'spacing');
  opts = scan_options(fname, varargin, struct('accuracy', 1e-3 * min(spacing), 'engine', 'auto', 'threads', []));
  accuracy = scan_option_value(fname, 'accuracy', opts.accuracy, 'positive');
  engine = scan_option_value(fname, 'engine', opts.engine, 'choice', {'auto', 'fgt', 'direct'});
  threads = scan_option_value(fname, 'threads', opts.threads, 'threads');
  [F, info] = scan_field(map, sz, spacing, engine, accuracy, threads);
end
