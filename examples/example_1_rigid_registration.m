% Rigid registration of two 3-D point sets by Coherent Point Drift: the expectation step by
% mixture_estep, the closed-form rigid maximisation step in M-code, the transformation applied with
% warp_points. The moving set is a noisy, partial copy of the fixed set under a known rotation,
% scale and translation; the example prints how well they are recovered.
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

% Coherent Point Drift, rigid. warp_points applies B = s * Z * T.R + t', so the rotation R of the
% model T(Y) = s * Y * R' + t' goes into the structure as its transpose.
w = 0.1;
T = struct('method', 'rigid', 's', 1, 'R', eye(3), 't', zeros(3, 1));
sigma2 = (M * sum(X(:) .^ 2) + N * sum(Y(:) .^ 2) - 2 * sum(X, 1) * sum(Y, 1)') / (M * N * D);
L = Inf;
tic;
for iteration = 1:200
  TY = warp_points(Y, T);
  L_previous = L;
  [P1, Pt1, PX, L] = mixture_estep(X, TY, sigma2, w);
  if abs(L - L_previous) < 1e-10 * abs(L)
    break;
  end
  Np = sum(P1);
  mu_x = X' * Pt1 / Np;
  mu_y = Y' * P1 / Np;
  A = PX' * Y - Np * (mu_x * mu_y');
  [U, S, V] = svd(A);
  C = eye(D);
  C(D, D) = det(U * V');                                 % a rotation, never a reflection
  R = U * C * V';
  s = trace(S * C) / (sum(sum(Y .^ 2 .* P1)) - Np * (mu_y' * mu_y));
  t = mu_x - s * R * mu_y;
  sigma2 = abs(sum(sum(X .^ 2 .* Pt1)) - Np * (mu_x' * mu_x) - s * trace(S * C)) / (Np * D);
  T.s = s;
  T.R = R';
  T.t = t;
end
seconds = toc;
fprintf('%d iterations in %.2f s, final sigma2 = %.3g\n', iteration, seconds, sigma2);

% The recovered transformation against the known one.
R = T.R';
rotation_error = acosd(min(1, (trace(R0' * R) - 1) / 2));
fprintf('rotation:    %.1f degrees about [%s]; the recovered rotation is %.4f degrees from it\n', ...
        angle0, sprintf(' %.3f', axis0), rotation_error);
fprintf('scale:       %.4f, recovered %.6f (relative error %.2g)\n', s0, T.s, abs(T.s - s0) / s0);
fprintf('translation: [%s], recovered [%s] (error %.2g)\n', sprintf(' %.3f', t0), ...
        sprintf(' %.4f', T.t), norm(T.t - t0));
B = warp_points(Y, T);
residual = sqrt(mean(sum((B - shape(keep, :)) .^ 2, 2)));
fprintf('RMS distance of the warped Y to its true partners in X: %.4f (the noise alone gives %.4f)\n', ...
        residual, s0 * noise * sqrt(D));
if rotation_error > 0.5 || abs(T.s - s0) / s0 > 0.01 || norm(T.t - t0) > 0.02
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
