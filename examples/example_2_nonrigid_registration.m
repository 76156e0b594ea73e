% Nonrigid registration of a deformed 2-D shape by Coherent Point Drift with register_points, with
% the full kernel and with a low-rank one; the result applied with warp_points "nonrigid" to the
% moving shape and to a grid around it. The example prints how far the moving points lie from
% their true partners before and after.
if ~exist('figure_dir', 'var')
  % Run on its own: the figure goes to a fresh temporary folder, never into the current one (which
  % may be the sources or an installed, read-only folder). run_examples names the folder.
  figure_dir = tempname();
end
rand('seed', 12); randn('seed', 12); %#ok<RAND>

% The fixed shape X: a five-armed outline. The moving shape Y: the same points under a smooth
% deformation (a bend, a shear and a swelling), shifted, with noise.
theta = linspace(0, 2 * pi, 181)';
theta(end) = [];
r = 1 + 0.35 * sin(5 * theta) + 0.1 * cos(2 * theta);
X = [r .* cos(theta), r .* sin(theta)];
deform = @(P) [P(:, 1) + 0.25 * sin(1.3 * P(:, 2)) + 0.3, ...
               P(:, 2) + 0.2 * P(:, 1) .^ 2 - 0.15 * cos(1.7 * P(:, 1)) - 0.2];
Y = deform(X) + 0.005 * randn(size(X));
fprintf('X: %d fixed points; Y: %d moving points, deformed and shifted\n', size(X, 1), size(Y, 1));

% Coherent Point Drift, nonrigid, in one call: in zero-mean, unit-scale coordinates the moving
% points become Y + G * W, G the Gaussian kernel of width beta between the moving points,
% regularised by lambda. T carries the kernel centres and the normalisation, as warp_points reads
% them.
[T, B, info] = register_points(X, Y, 'method', 'nonrigid', 'beta', 2, 'lambda', 2, 'outliers', 0.05, ...
                               'tolerance', 1e-8, 'maxIterations', 300);
fprintf('%d iterations in %.2f s, final sigma2 = %.3g\n', info.iterations, info.seconds, info.sigma2);
before = mean(sqrt(sum((Y - X) .^ 2, 2)));
after = mean(sqrt(sum((B - X) .^ 2, 2)));
fprintf('mean distance of the moving points to their true partners: %.4f before, %.4f after\n', ...
        before, after);

% The same with the kernel replaced by its 20 leading eigenvectors: each M-step then costs
% O(M * 20^2) instead of O(M^3), and the kernel matrix is never formed for large M.
[T20, B20, info20] = register_points(X, Y, 'method', 'nonrigid', 'beta', 2, 'lambda', 2, ...
                                     'outliers', 0.05, 'tolerance', 1e-8, 'maxIterations', 300, ...
                                     'rank', 20);
after20 = mean(sqrt(sum((B20 - X) .^ 2, 2)));
fprintf('rank 20: %d iterations, mean distance %.4f after; largest difference to the full kernel %.2g\n', ...
        info20.iterations, after20, max(abs(B20(:) - B(:))));
if after > 0.05 * before || after20 > 0.05 * before
  error('example_2_nonrigid_registration: the registration did not undo the deformation');
end

% Before and after, with a grid of the moving shape's space carried along by warp_points.
[gx, gy] = meshgrid(linspace(-1.4, 1.9, 23), linspace(-1.6, 1.6, 21));
grid_points = warp_points([gx(:), gy(:)], T);
fig = offscreen_figure(1000, 480);
subplot(1, 2, 1);
plot(gx, gy, '-', 'color', [0.8 0.8 0.8]);
hold on;
plot(gx', gy', '-', 'color', [0.8 0.8 0.8]);
plot(X([1:end 1], 1), X([1:end 1], 2), 'b.-', Y([1:end 1], 1), Y([1:end 1], 2), 'ro', 'markersize', 3);
title('before: X (blue) and Y (red), with a grid around Y');
axis equal;
subplot(1, 2, 2);
wx = reshape(grid_points(:, 1), size(gx));
wy = reshape(grid_points(:, 2), size(gy));
plot(wx, wy, '-', 'color', [0.8 0.8 0.8]);
hold on;
plot(wx', wy', '-', 'color', [0.8 0.8 0.8]);
plot(X([1:end 1], 1), X([1:end 1], 2), 'b.-', B([1:end 1], 1), B([1:end 1], 2), 'ro', 'markersize', 3);
title('after: X and warp_points(Y, T), the grid warped alike', 'interpreter', 'none');
axis equal;
fprintf('figure: %s\n', save_figure(fig, figure_dir, 'example_2_nonrigid_registration'));
