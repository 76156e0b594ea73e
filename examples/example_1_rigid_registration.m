% Rigid registration of two 3-D point sets by Coherent Point Drift with register_points, and the
% transformation it returns applied with warp_points. The moving set is a noisy, partial copy of
% the fixed set under a known rotation, scale and translation; the example prints how well they
% are recovered, and carries the part of the figure that the moving set lacks along with T.
if ~exist('figure_dir', 'var')
  % Run on its own: the figure goes to a fresh temporary folder, never into the current one (which
  % may be the sources or an installed, read-only folder). run_examples names the folder.
  figure_dir = tempname();
end
rand('seed', 11); randn('seed', 11); %#ok<RAND>

% The fixed set X: a toy figure (an ellipsoid body, an arm and a box), plus uniform outliers.
n = 300;
u = randn(n, 3);
body = (u ./ sqrt(sum(u .^ 2, 2))) .* [1 0.6 0.4];
arm = [1 + 0.8 * rand(80, 1), 0.08 * randn(80, 1), 0.3 + 0.08 * randn(80, 1)];
box = [-0.2 + 0.3 * rand(60, 1), 0.5 + 0.3 * rand(60, 1), -0.6 + 0.2 * rand(60, 1)];
shape = [body; arm; box];
outliers = 3 * rand(30, 3) - 1.5;
X = [shape; outliers];

% The moving set Y: 90% of the shape's points, taken back through the known transformation
% X = s0 * Y * R0' + t0', with noise.
angle0 = 40;                                          % degrees
axis0 = [1; 2; -1] / norm([1; 2; -1]);
K = [0 -axis0(3) axis0(2); axis0(3) 0 -axis0(1); -axis0(2) axis0(1) 0];
R0 = eye(3) + sind(angle0) * K + (1 - cosd(angle0)) * K * K;   % Rodrigues
s0 = 1.3;
t0 = [0.4; -0.25; 0.6];
keep = sort(randperm(size(shape, 1), round(0.9 * size(shape, 1))))';
noise = 0.01;
Y = (shape(keep, :) - t0') * R0 / s0 + noise * randn(numel(keep), 3);
[N, D] = size(X);
M = size(Y, 1);
fprintf('X: %d fixed points (%d of the figure, %d outliers); Y: %d moving points, noise %g\n', ...
        N, size(shape, 1), size(outliers, 1), M, noise);

% Coherent Point Drift, rigid, in one call. T is the transformation as warp_points reads it:
% warp_points(Z, T) = T.s * Z * T.R + T.t', so T.R is the transpose of the rotation of the model
% T(y) = s * Rot * y + t.
[T, B, info] = register_points(X, Y, 'method', 'rigid', 'outliers', 0.1, 'tolerance', 1e-10, ...
                               'maxIterations', 200);
fprintf('%d iterations in %.2f s (E-steps by %s), final sigma2 = %.3g\n', info.iterations, ...
        info.seconds, info.engine, info.sigma2);

% The recovered transformation against the known one.
R = T.R';
rotation_error = acosd(min(1, (trace(R0' * R) - 1) / 2));
fprintf('rotation:    %.1f degrees about [%s]; the recovered rotation is %.4f degrees from it\n', ...
        angle0, sprintf(' %.3f', axis0), rotation_error);
fprintf('scale:       %.4f, recovered %.6f (relative error %.2g)\n', s0, T.s, abs(T.s - s0) / s0);
fprintf('translation: [%s], recovered [%s] (error %.2g)\n', sprintf(' %.3f', t0), ...
        sprintf(' %.4f', T.t), norm(T.t - t0));
residual = sqrt(mean(sum((B - shape(keep, :)) .^ 2, 2)));
fprintf('RMS distance of the warped Y to its true partners in X: %.4f (the noise alone gives %.4f)\n', ...
        residual, s0 * noise * sqrt(D));
% The points of the figure that Y lacks, in Y's space, carried along by the same T.
missing = setdiff((1:size(shape, 1))', keep);
carried = warp_points((shape(missing, :) - t0') * R0 / s0, T);
carried_error = sqrt(mean(sum((carried - shape(missing, :)) .^ 2, 2)));
fprintf('the %d points Y lacks, carried along by warp_points: RMS distance %.4f to their places\n', ...
        numel(missing), carried_error);
if rotation_error > 0.5 || abs(T.s - s0) / s0 > 0.01 || norm(T.t - t0) > 0.02 || carried_error > 0.02
  error('example_1_rigid_registration: the registration did not recover the transformation');
end

% Before and after.
fig = offscreen_figure(1000, 480);
panels = {Y, 'before: X (blue) and Y (red)'; B, 'after: X (blue) and warp_points(Y, T) (red)'};
for k = 1:2
  subplot(1, 2, k);
  plot3(X(:, 1), X(:, 2), X(:, 3), 'b.', panels{k, 1}(:, 1), panels{k, 1}(:, 2), ...
        panels{k, 1}(:, 3), 'ro', 'markersize', 3);
  title(panels{k, 2}, 'interpreter', 'none');
  axis([-1.6 2 -1.6 1.6 -1.6 1.6]);
  grid on;
  view(35, 25);
end
fprintf('figure: %s\n', save_figure(fig, figure_dir, 'example_1_rigid_registration'));
