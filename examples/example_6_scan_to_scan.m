% From scan to scan: two synthetic scans of a phantom (an organ-like body with a lobe, a brighter
% core and a dark vessel inside; the second scan deformed smoothly, turned and shifted), saved as
% .nii.gz and loaded; points on the organ's surface in each (surface_points); a nonrigid registration
% of the fixed scan's points onto the moving scan's (register_points); the displacement field of the
% result saved as an INR vector field and read back (displacement_field); the moving scan warped
% into the fixed scan's grid and saved (warp_volume). The example prints the overlap of the two
% organs (Dice) before and after, and fails unless it rises above 0.9; the figure shows the middle
% slices of the fixed, moving and warped scans with the fixed organ's outline over each.
if ~exist('figure_dir', 'var')
  % Run on its own: the figure goes to a fresh temporary folder (run_examples names the folder).
  figure_dir = tempname();
end
rand('seed', 16); randn('seed', 16); %#ok<RAND>

% The phantom, a function of points in millimetres: smooth steps across its surfaces.
step = @(f, width) 1 ./ (1 + exp(f / width));
ellipsoid_gap = @(P, c, r) (sqrt(sum(((P - c) ./ r) .^ 2, 2)) - 1) * min(r);   % about the signed distance
body = @(P) min(ellipsoid_gap(P, [48 44 40], [30 22 17]), ellipsoid_gap(P, [70 52 44], [13 11 10]));
vessel = @(P) sqrt((P(:, 2) - 44 - 4 * sin(P(:, 1) / 9)) .^ 2 + (P(:, 3) - 38) .^ 2) - 2.5;
intensity = @(P) 100 * step(body(P), 0.8) + 60 * step(ellipsoid_gap(P, [40 40 42], [9 7 6]), 0.8) ...
               - 50 * step(vessel(P), 0.6) .* step(body(P) + 3, 0.8);

% Both scans on a grid of 96 x 88 x 64 voxels of 1 x 1 x 1.25 mm (voxel (i, j, k) at
% ((i-1), (j-1), 1.25 (k-1)) mm). The moving scan shows the phantom through a smooth map of its grid:
% turned by 12 degrees about an oblique axis, shifted by 5 mm and bent.
sz = [96 88 64];
spacing = [1 1 1.25];
[i, j, k] = ndgrid(0:sz(1) - 1, 0:sz(2) - 1, 0:sz(3) - 1);
grid_mm = [i(:) * spacing(1), j(:) * spacing(2), k(:) * spacing(3)];
clear i j k
a = [1 2 3] / norm([1 2 3]);
turn = cosd(12) * eye(3) + sind(12) * [0 -a(3) a(2); a(3) 0 -a(1); -a(2) a(1) 0] + (1 - cosd(12)) * (a' * a);
centre = [48 44 40];
moved = (grid_mm - centre) * turn' + centre + [3 -4 2];
moved = moved + [2.5 * sin(moved(:, 3) / 14), 2 * cos(moved(:, 1) / 18) - 2, 1.5 * sin(moved(:, 2) / 16)];
fixed_scan = single(reshape(intensity(grid_mm) + 2 * randn(size(grid_mm, 1), 1), sz));
moving_scan = single(reshape(intensity(moved) + 2 * randn(size(grid_mm, 1), 1), sz));
clear grid_mm moved

% The files go to a temporary folder, removed at the end.
folder = tempname();
mkdir(folder);
try
  evalc('saveNeuroVolume(fullfile(folder, ''fixed.nii.gz''), fixed_scan, spacing); saveNeuroVolume(fullfile(folder, ''moving.nii.gz''), moving_scan, spacing);');
  [fixed, sf] = loadNeuroVolume(fullfile(folder, 'fixed.nii.gz'));
  [moving, sm] = loadNeuroVolume(fullfile(folder, 'moving.nii.gz'));
  fprintf('scans: %d x %d x %d voxels of %g x %g x %g mm, saved as .nii.gz and loaded\n', size(fixed), sf);

  % Points on the organ's surface, where the intensity crosses half the body's, 1500 of each spread
  % evenly; register the fixed scan's points onto the moving scan's, so that T maps the fixed grid's
  % points into the moving scan. The kernel is the default one (beta 2, lambda 3): wide against the
  % organ, so the map stays smooth across it, and its eigenvalues fall fast: its 60 leading
  % eigenvectors carry it (rank 60: a few seconds, where the full 1500-by-1500 kernel takes a minute
  % for the same overlap).
  tic;
  Pfixed = surface_points(fixed, sf, 'level', 50, 'count', 1500);
  Pmoving = surface_points(moving, sm, 'level', 50, 'count', 1500);
  fprintf('surface points: %d fixed, %d moving (%.2f s)\n', size(Pfixed, 1), size(Pmoving, 1), toc);
  [T, ~, info] = register_points(Pmoving, Pfixed, 'method', 'nonrigid', 'rank', 60);
  fprintf('nonrigid registration: %d iterations in %.1f s\n', info.iterations, info.seconds);

  % The displacement field on the fixed grid, saved as a 3-component INR vector field and read back.
  tic;
  [F, field_info] = displacement_field(T, size(fixed), sf);
  fprintf('displacement field: %d x %d x %d x %d in %.2f s (error bound %.1g mm), largest displacement %.1f mm\n', ...
          size(F), toc, field_info.bound, max(reshape(sqrt(sum(F .^ 2, 4)), [], 1)));
  evalc('saveBlockVolume(fullfile(folder, ''field.inr.gz''), F, sf); G = loadBlockVolume(fullfile(folder, ''field.inr.gz''));');
  fprintf('field.inr.gz read back: largest difference %.2g mm (single precision in the file)\n', ...
          max(abs(G(:) - F(:))));

  % The moving scan in the fixed scan's grid, saved as .nii.gz.
  tic;
  warped = warp_volume(moving, sm, T, size(fixed), sf);
  fprintf('moving scan warped into the fixed grid in %.2f s\n', toc);
  evalc('saveNeuroVolume(fullfile(folder, ''warped.nii.gz''), warped, sf);');
catch err
  delete(fullfile(folder, '*'));
  rmdir(folder);
  rethrow(err);
end
delete(fullfile(folder, '*'));
rmdir(folder);

dice = @(A, B) 2 * nnz(A & B) / (nnz(A) + nnz(B));
before = dice(fixed > 50, moving > 50);
after = dice(fixed > 50, warped > 50);
fprintf('overlap of the organs (Dice): %.3f before, %.3f after\n', before, after);
if after <= 0.9 || after <= before
  error('example_6_scan_to_scan: the warped organ does not overlap the fixed one (Dice %.3f)', after);
end

% The middle slices, each with the fixed organ's outline.
z = round(size(fixed, 3) / 2);
fig = offscreen_figure(1200, 440);
slices = {fixed, moving, warped};
titles = {'fixed', 'moving', 'moving warped into the fixed grid'};
x = (0:size(fixed, 1) - 1) * sf(1);
y = (0:size(fixed, 2) - 1) * sf(2);
for p = 1:3
  subplot(1, 3, p);
  imagesc(x, y, double(slices{p}(:, :, z))');
  colormap(gray);
  hold on;
  contour(x, y, double(fixed(:, :, z))', [50 50], 'r', 'linewidth', 1.5);
  axis image;
  set(gca, 'ydir', 'normal');
  title(sprintf('%s, slice %d', titles{p}, z));
end
fprintf('figure: %s\n', save_figure(fig, figure_dir, 'example_6_scan_to_scan'));
