% Quor toolbox: medical volume files and point-set registration kernels, as MEX plug-ins.
% Version 1.0.0
%
% NIfTI-1 volumes (.nii, .nii.gz)
%   loadNeuroVolume   - Load a volume as uint8, uint16 or single, with its voxel spacing.
%   saveNeuroVolume   - Save a numeric volume (integers as floats where needed) with its spacing.
%
% INR volumes
%   loadBlockVolume   - Load a volume, vector or tensor field as a double array, with its spacing.
%   saveBlockVolume   - Save a volume, vector field or tensor field as a gzip-compressed INR file.
%
% Coherent Point Drift
%   mixture_estep     - Expectation step: the sums of the posterior matrix.
%   mixture_estep_cut - Expectation step without the pairs below a kernel-value cut-off.
%   mixture_bestmatch - The most probable fixed point of every moving point.
%   warp_points       - Apply a rigid, affine or nonrigid transformation to points.
%   register_points   - Register two point sets, rigid, affine or nonrigid, in one call.
%
% Fast Gauss transform
%   gauss_expand      - Build the model (cluster centres and Taylor coefficients) of a Gauss sum.
%   gauss_evaluate    - Evaluate the model at target points.
%
% KD-tree (nearest neighbour and range search)
%   orthindex         - Build a kd-tree over the rows of a point matrix (an orthindex object).
%   orthindex_nearest - Nearest neighbour (neighbor) search: the closest tree point of each query.
%   orthindex_range   - Range search: the tree points inside axis-aligned boxes.
%
% From scan to scan
%   surface_points     - Points on the boundary surface of a volume, in millimetres.
%   displacement_field - The displacement T(p) - p of a transformation at every voxel of a grid.
%   warp_volume        - A volume resampled through a transformation onto another grid.
