function P = surface_points(V, spacing, varargin)
%SURFACE_POINTS  Points on the boundary surface of a volume, in millimetres, for registration.
%   P = surface_points(V, spacing)
%   P = surface_points(V, spacing, Name, Value, ...)
%
%   Example:
%     [x, y, z] = ndgrid(0:59, 0:69, 0:49);
%     V = sqrt((x - 30).^2 + (y - 35).^2 + (z - 25).^2);   % distance from a centre, in voxels
%     P = surface_points(V, [1 1 1], 'level', 15);          % the sphere of radius 15 around it
%     max(abs(sqrt(sum((P - [30 35 25]) .^ 2, 2)) - 15))     % below 0.01 of a voxel
%
%   P is K-by-3: one point per row in the frame of the volume functions, where voxel (i, j, k) of a
%   volume of spacing [sx sy sz] sits at ((i-1)*sx, (j-1)*sy, (k-1)*sz) millimetres. The load
%   functions return no orientation: two scans from the same scanner set-up share this frame; points
%   of other frames need shifting first. P goes straight into REGISTER_POINTS.
%
%   The surface is found between neighbouring voxels (along x, y and z), the vertices of marching
%   cubes without the triangles:
%     level  inside is V >= level, outside V < level. On every edge that joins an inside voxel to an
%            outside one, the point where the straight line between their values meets the level;
%            a voxel whose value is the level itself is the point, once, when it has an outside
%            neighbour. On the iso-surface of a smooth volume (a distance map, a blurred object) the
%            points lie within a small part of a voxel of the true surface: within 0.01 voxel on
%            the example's sphere. NaN and Inf voxels are neither inside nor outside: no edge that
%            touches one gives a point.
%     label  the boundary of V == label (compared as the host compares them): the middle of every
%            edge that joins a voxel of the label to one that is not, within half a voxel of the
%            labelled object's boundary.
%   The points come in scan order (z slowest; per voxel, itself, then its edges to +x, +y, +z).
%
%   Inputs:
%     V        a real numeric or logical array of at most three dimensions (a matrix is one plane)
%     spacing  three positive numbers: the voxel size along x, y and z in millimetres, as the load
%              functions return it
%
%   Options (names and text values in any case):
%     level    the iso-value, a finite real scalar; default half way between the smallest and the
%              largest value of V (NaN and Inf left out)
%     label    find the boundary of V == label instead (a real scalar); not with level
%     count    keep at most this many points, spread evenly over the surface: one per occupied
%              cell of a cubic grid whose cell size is the smallest (found by bisection) that leaves
%              no more than count cells occupied, each the point nearest its cell's centre, in scan
%              order; a whole number >= 0, default Inf (every point)
%     threads  the threads to use, a whole number >= 1; default every core. The points are the
%              same for any number.
%
%   Errors, with the identifier quor:surface_points:<argument> (usage, V, spacing, options or the
%   option's name):
%     "usage: P = surface_points(V, spacing, Name, Value, ...)"   fewer than two inputs
%     "V must be a numeric or logical array (not a cell)", "V must be real, not complex",
%     "V must be full, not sparse", "V must be a volume of at most three dimensions (it has 4)"
%     "spacing must be three positive numbers, millimetres along x, y and z"
%     "options come in name-value pairs: surface_points(..., 'level', value)",
%     "option names must be text (option 1 is a double)",
%     "unknown option "levels"; the options are level, label, count, threads"
%     "level must be a finite real scalar", "label must be a real scalar",
%     "give level or label, not both",
%     "count must be a whole number >= 0 (Inf: every point)", "threads must be a whole number >= 1"
%
%   See also REGISTER_POINTS, DISPLACEMENT_FIELD, WARP_VOLUME, LOADNEUROVOLUME, LOADBLOCKVOLUME.

  fname = 'surface_points';
  if nargin < 2
    error('quor:surface_points:usage', 'usage: P = surface_points(V, spacing, Name, Value, ...)');
  end
  scan_volume(fname, V);
  spacing = scan_spacing(fname, spacing, 'spacing');
  opts = scan_options(fname, varargin, struct('level', [], 'label', [], 'count', Inf, 'threads', []));
  count = scan_option_value(fname, 'count', opts.count, 'count');
  threads = scan_option_value(fname, 'threads', opts.threads, 'threads');
  if ~isempty(opts.level) && ~isempty(opts.label)
    error('quor:surface_points:label', 'give level or label, not both');
  end
  if ~isempty(opts.label)
    label = scan_option_value(fname, 'label', opts.label, 'real');
    % The label in V's class when V == label can hold: floating classes round it as the host's
    % comparison does; an integer or logical V holds it exactly or not at all.
    if islogical(V)
      cast_label = logical(label ~= 0);
    else
      cast_label = cast(label, class(V));
    end
    if ~isfloat(V) && double(cast_label) ~= label
      P = zeros(0, 3);
      return;
    end
    P = scan_surface(V, spacing, 'label', cast_label, count, threads);
    return;
  end
  if isempty(opts.level)
    lo = double(min(V(:)));
    hi = double(max(V(:)));
    if ~isfinite(lo) || ~isfinite(hi)
      % Inf voxels, or no value but NaN: the finite values alone.
      finite = V(isfinite(V));
      lo = double(min(finite));
      hi = double(max(finite));
    end
    if isempty(lo)
      P = zeros(0, 3);
      return;
    end
    level = lo + (hi - lo) / 2;
  else
    level = scan_option_value(fname, 'level', opts.level, 'finite');
  end
  P = scan_surface(V, spacing, 'level', level, count, threads);
end
