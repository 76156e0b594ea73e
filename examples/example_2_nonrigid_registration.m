% Nonrigid registration of a deformed 2-D shape by Coherent Point Drift: the expectation step by
% mixture_estep, the nonrigid maximisation step in M-code (in normalised coordinates), the result
% applied with warp_points "nonrigid" to the moving shape and to a grid around it. The example prints
% how far the moving points lie from their true partners before and after.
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
[N, D] = size(X);
M = size(Y, 1);
fprintf('X: %d fixed points; Y: %d moving points, deformed and shifted\n', N, M);

% Normalise both sets to zero mean and unit spread; the registration runs there.
normal.xd = mean(X, 1);
normal.yd = mean(Y, 1);
normal.xscale = sqrt(sum(sum((X - normal.xd) .^ 2)) / N);
normal.yscale = sqrt(sum(sum((Y - normal.yd) .^ 2)) / M);
Xn = (X - normal.xd) / normal.xscale;
Yn = (Y - normal.yd) / normal.yscale;

% Coherent Point Drift, nonrigid: T(Yn) = Yn + G * W with the Gaussian kernel G of width beta,
% regularised by lambda.
beta = 2;
lambda = 2;
w = 0.05;
G = exp(-((Yn(:, 1) - Yn(:, 1)') .^ 2 + (Yn(:, 2) - Yn(:, 2)') .^ 2) / (2 * beta ^ 2));
W = zeros(M, D);
TY = Yn;
sigma2 = (M * sum(Xn(:) .^ 2) + N * sum(Yn(:) .^ 2) - 2 * sum(Xn, 1) * sum(Yn, 1)') / (M * N * D);
L = Inf;
tic;
for iteration = 1:300
  L_previous = L;
  [P1, Pt1, PX, L] = mixture_estep(Xn, TY, sigma2, w);
  L = L + lambda / 2 * trace(W' * G * W);
  if abs(L - L_previous) < 1e-8 * abs(L)
    break;
  end
  W = (P1 .* G + lambda * sigma2 * eye(M)) \ (PX - P1 .* Yn);
  TY = Yn + G * W;
  Np = sum(P1);
  sigma2 = abs(sum(sum(Xn .^ 2 .* Pt1)) + sum(sum(TY .^ 2 .* P1)) - 2 * trace(PX' * TY)) / (Np * D);
end
seconds = toc;
fprintf('%d iterations in %.2f s, final sigma2 = %.3g (normalised units)\n', iteration, seconds, sigma2);

% The transformation for warp_points: the kernel centres are the moving points in their own
% coordinates; s and t are required fields although the nonrigid map does not use them.
T = struct('method', 'nonrigid', 'Y', Yn, 'beta', beta, 'W', W, 'Yorig', Y, 's', 1, ...
           't', zeros(D, 1), 'normal', normal);
B = warp_points(Y, T);
loop_result = TY * normal.xscale + normal.xd;
fprintf('warp_points(Y, T) against the registration''s own T(Y): largest difference %.2g\n', ...
        max(abs(B(:) - loop_result(:))));
before = mean(sqrt(sum((Y - X) .^ 2, 2)));
after = mean(sqrt(sum((B - X) .^ 2, 2)));
fprintf('mean distance of the moving points to their true partners: %.4f before, %.4f after\n', ...
        before, after);
if after > 0.05 * before || max(abs(B(:) - loop_result(:))) > 1e-10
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
