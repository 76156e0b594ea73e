% The fast Gauss transform against the direct sum: v(y) = sum over n of w(n) exp(-|y - x(n)|^2 / sigma^2)
% at many targets, once summed directly (one exponential per source and target, in M-code) and once
% through the model of gauss_expand evaluated by gauss_evaluate. The example prints the times and the
% largest error relative to the largest value, for a few expansion orders and cut-offs.
rand('seed', 14); %#ok<RAND>
d = 2;
Nx = 20000;
Ny = 5000;
sigma = 0.15;
x = rand(d, Nx);                      % sources in the unit square, one per column
w = 0.5 + rand(1, Nx);
y = rand(d, Ny);                      % targets
fprintf('%d sources and %d targets in %d dimensions, sigma = %g\n', Nx, Ny, d, sigma);

% The direct sum, 100 targets at a time.
tic;
direct = zeros(1, Ny);
for first = 1:100:Ny
  j = first:min(first + 99, Ny);
  d2 = zeros(numel(j), Nx);
  for i = 1:d
    d2 = d2 + (y(i, j)' - x(i, :)) .^ 2;
  end
  direct(j) = (exp(-d2 / sigma ^ 2) * w')';
end
direct_seconds = toc;
fprintf('direct sum: %.3f s (%d exponentials)\n', direct_seconds, Nx * Ny);

% The model: K clusters (the default is sqrt(Nx)), order p, evaluated with the cut-off e.
fprintf('%5s %4s %4s %10s %12s %9s %12s\n', 'K', 'p', 'e', 'build (s)', 'evaluate (s)', 'speed-up', 'error');
settings = [141 4 10; 141 6 10; 141 8 10; 141 8 20; 400 10 20];
worst = zeros(size(settings, 1), 1);
for k = 1:size(settings, 1)
  K = settings(k, 1);
  p = settings(k, 2);
  e = settings(k, 3);
  tic;
  [xc, A_k] = gauss_expand(x, w, sigma, [], K, p);
  build_seconds = toc;
  tic;
  v = gauss_evaluate(y, xc, A_k, sigma, e);
  evaluate_seconds = toc;
  worst(k) = max(abs(v - direct)) / max(direct);
  fprintf('%5d %4d %4d %10.4f %12.4f %8.1fx %12.2e\n', K, p, e, build_seconds, evaluate_seconds, ...
          direct_seconds / (build_seconds + evaluate_seconds), worst(k));
end
fprintf('the error falls with the order until the cut-off e bounds it (about exp(-e) of a cluster)\n');
if ~(worst(end) < 1e-6 && all(diff(worst(1:3)) < 0))
  error('example_4_gauss_transform: the expansion does not converge to the direct sum');
end
