function [W, info] = warp_volume(V, spacing, T, outSize, outSpacing, varargin)
%WARP_VOLUME  A volume resampled through a transformation onto another grid.
%   W = warp_volume(V, spacing, T, outSize, outSpacing)
%   [W, info] = warp_volume(V, spacing, T, outSize, outSpacing, Name, Value, ...)
%
%   Example:
%     Pfixed = surface_points(fixed, sf);  Pmoving = surface_points(moving, sm);
%     T = register_points(Pmoving, Pfixed, 'method', 'nonrigid');   % fixed points onto moving
%     warped = warp_volume(moving, sm, T, size(fixed), sf);         % moving, in fixed's grid
%
%   W(i, j, k) is V sampled at T(p), p = ((i-1)*ox, (j-1)*oy, (k-1)*oz) millimetres the voxel of an
%   output grid of size outSize and spacing outSpacing = [ox oy oz] (the frame of the volume
%   functions: see SURFACE_POINTS). T maps the output grid's points into V's frame, so to bring a
%   moving scan into a fixed scan's grid, register the fixed scan's points onto the moving scan's,
%   T = register_points(Pmoving, Pfixed, ...), and warp the moving scan with that T, as the example
%   does. W has V's class and the output grid's size.
%
%   T is any transformation WARP_POINTS takes, in three dimensions (see DISPLACEMENT_FIELD, which
%   evaluates it the same way: the rigid family and "direct" with warp_points' own arithmetic,
%   "nonrigid" by default within accuracy of it).
%
%   Sampling: a point is inside V when it lies in the box of V's voxel centres, [0, (n-1)*s] along
%   each axis (as interpn and scipy's map_coordinates take it); every other point gets fill.
%   Coordinates within 1e-9 voxel of a voxel centre count as that centre, so that a shift by whole
%   voxels, or a quarter turn, gives V's values exactly.
%     "linear"   trilinear interpolation in double precision, (1-t)*a + t*b along x, then y, then
%                z; an axis on which the point sits on a voxel centre takes that voxel alone (NaN
%                neighbours do not spread there). Integer classes round the result (halves away
%                from zero), single rounds it to single; a logical V is interpolated as 0 and 1
%                and rounded.
%     "nearest"  the value of the nearest voxel (halves round up), unchanged: labels stay labels.
%
%   Inputs:
%     V           a real numeric or logical array of at most three dimensions (a matrix is one plane)
%     spacing     three positive numbers: V's voxel size along x, y and z, millimetres
%     T           the transformation structure
%     outSize     two or three whole numbers >= 0: the output grid's voxels along x, y and z
%     outSpacing  three positive numbers: the output grid's voxel size, millimetres
%
%   Outputs:
%     W     the resampled volume
%     info  a structure: engine and bound, as DISPLACEMENT_FIELD returns them (bound: the largest
%           error of a coordinate of T(p), millimetres)
%
%   Options (names and text values in any case):
%     interpolation  "linear" (default) or "nearest"
%     fill           the value of the points outside V, a real scalar converted to V's class as
%                    the host converts it (a logical V takes it as uint8 does, then nonzero);
%                    default 0
%     accuracy       nonrigid: the largest error of a coordinate of T(p), millimetres; default 1e-3
%                    of V's smallest spacing
%     engine         nonrigid: "auto" (default), "fgt" or "direct", as DISPLACEMENT_FIELD
%     threads        the threads to use, a whole number >= 1; default every core. W is the same
%                    for any number.
%
%   Memory: W and, per thread, a few blocks' worth of scratch; no displacement field is formed.
%
%   Errors, with the identifier quor:warp_volume:<argument> (usage, V, spacing, T, outSize,
%   outSpacing, options or the option's name):
%     "usage: [W, info] = warp_volume(V, spacing, T, outSize, outSpacing, Name, Value, ...)"   fewer
%     than five inputs
%     "V must be a numeric or logical array (not a cell)", "V must be real, not complex",
%     "V must be full, not sparse", "V must be a volume of at most three dimensions (it has 4)"
%     "spacing must be three positive numbers, millimetres along x, y and z" (and for outSpacing)
%     the errors of T that DISPLACEMENT_FIELD lists, for example "T has no field method"
%     "outSize must be two or three whole numbers >= 0, the voxels along x, y and z",
%     "outSize must be at most 2147483647 voxels along each axis"
%     "options come in name-value pairs: warp_volume(..., 'interpolation', value)",
%     "option names must be text (option 1 is a double)",
%     "unknown option "method"; the options are interpolation, fill, accuracy, engine, threads"
%     "interpolation must be "linear" or "nearest"", "fill must be a real scalar",
%     "accuracy must be a positive real scalar", "engine must be "auto", "fgt" or "direct"",
%     "threads must be a whole number >= 1"
%
%   See also DISPLACEMENT_FIELD, REGISTER_POINTS, SURFACE_POINTS, WARP_POINTS, SAVENEUROVOLUME.

  fname = 'warp_volume';
  if nargin < 5
    error('quor:warp_volume:usage', 'usage: [W, info] = warp_volume(V, spacing, T, outSize, outSpacing, Name, Value, ...)');
  end
  scan_volume(fname, V);
  spacing = scan_spacing(fname, spacing, 'spacing');
  map = scan_transform(fname, T);
  outSize = scan_grid(fname, outSize, 'outSize');
  outSpacing = scan_spacing(fname, outSpacing, 'outSpacing');
  opts = scan_options(fname, varargin, struct('interpolation', 'linear', 'fill', 0, ...
                      'accuracy', 1e-3 * min(spacing), 'engine', 'auto', 'threads', []));
  interpolation = scan_option_value(fname, 'interpolation', opts.interpolation, 'choice', {'linear', 'nearest'});
  fill = scan_option_value(fname, 'fill', opts.fill, 'real');
  accuracy = scan_option_value(fname, 'accuracy', opts.accuracy, 'positive');
  engine = scan_option_value(fname, 'engine', opts.engine, 'choice', {'auto', 'fgt', 'direct'});
  threads = scan_option_value(fname, 'threads', opts.threads, 'threads');
  mask = islogical(V);
  if mask
    % Labels of a mask interpolate as the numbers 0 and 1.
    V = uint8(V);
  end
  [W, info] = scan_warp(V, spacing, map, outSize, outSpacing, interpolation, cast(fill, class(V)), ...
                        engine, accuracy, threads);
  if mask
    W = W ~= 0;
  end
end
