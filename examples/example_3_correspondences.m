% Correspondences of two 3-D point sets, found twice: by the posterior of Coherent Point Drift
% (mixture_bestmatch, the most probable fixed point of every moving point) and by the nearest
% neighbour in a kd-tree (orthindex and orthindex_nearest). The moving set is a shuffled half of the
% fixed set moved by noise, so every moving point has a known true partner. The example prints how
% often the two methods agree and how often each finds the true partner, for a range of variances,
% and shows on two tiny sets why they can differ: the posterior is normalised per fixed point, and
% the two break exact ties differently.
rand('seed', 13); randn('seed', 13); %#ok<RAND>

% X: a grid of points one apart in a 20 x 20 x 10 box, each moved by up to 0.1 along every axis,
% so that no two lie closer than 0.8. Y: 2000 of them in random order, with noise added later.
[gx, gy, gz] = ndgrid(0:19, 0:19, 0:9);
X = [gx(:) gy(:) gz(:)] + 0.2 * (rand(numel(gx), 3) - 0.5);
N = size(X, 1);
M = 2000;
partner = randperm(N, M)';                       % Y(m,:) comes from X(partner(m),:)
w = 0.1;
fprintf('X: %d fixed points one apart, jittered; Y: %d of them, shuffled and moved by noise\n', N, M);
fprintf('mixture_bestmatch with the outlier weight w = %g\n', w);

tic;
t = orthindex(X);
build_seconds = toc;
variances = [0 0.01 0.03 0.1 0.3 1 3];
for noise = [0.05 0.3]
  Y = X(partner, :) + noise * randn(M, 3);
  tic;
  nearest = orthindex_nearest(t, Y);
  query_seconds = toc;

  % The kd-tree against all distances, in double precision over the coordinates it holds (single):
  % the point it names is a nearest one, up to the rounding of its single-precision sums.
  Xt = double(single(X));
  Yt = double(single(Y));
  brute = zeros(M, 1);
  for m = 1:M
    [~, brute(m)] = min(sum((Xt - Yt(m, :)) .^ 2, 2));
  end
  found = sum((Xt(nearest, :) - Yt) .^ 2, 2);
  best = sum((Xt(brute, :) - Yt) .^ 2, 2);
  if any(found - best > 1e-6 * best)
    error('example_3_correspondences: orthindex_nearest missed a nearest point');
  end

  fprintf(['\nnoise %g per coordinate: orthindex_nearest names the true partner of %d of %d points\n' ...
           'of Y, and %d distinct points of X (the tree: %.4f s to build, %.4f s for the queries)\n'], ...
          noise, sum(nearest == partner), M, numel(unique(nearest)), build_seconds, query_seconds);
  fprintf('  %7s %19s %14s %21s %9s\n', 'sigma2', 'agree with nearest', 'true partners', ...
          'distinct points of X', 'time (s)');
  for sigma2 = variances
    tic;
    match = mixture_bestmatch(X, Y, sigma2, w);
    match_seconds = toc;
    fprintf('  %7g %18.1f%% %13.1f%% %21d %9.3f\n', sigma2, 100 * mean(match == nearest), ...
            100 * mean(match == partner), numel(unique(match)), match_seconds);
    if noise == 0.05 && sigma2 == 0 && ~isequal(match, nearest, partner)
      % Noise far below the spacing and the narrowest kernel: each point of X near a point of Y
      % belongs to that one alone, so the most probable point is the nearest, the true partner.
      error('example_3_correspondences: with a tiny sigma2 the best match is not the nearest neighbour');
    end
    if noise == 0.3 && sigma2 == 0.1 && ~(numel(unique(match)) > numel(unique(nearest)) && ...
                                          sum(match == partner) > sum(nearest == partner))
      error('example_3_correspondences: at the noise variance the posterior finds no more partners');
    end
  end
end
fprintf(['\nmixture_bestmatch weighs all %d pairs of points in every call; the kd-tree answers\n' ...
         'each query from a few of its leaves.\n'], N * M);
fprintf(['With a narrow kernel the most probable point is the nearest one. At about the variance\n' ...
         'of the noise the posterior finds more true partners: a point of X near two points of Y\n' ...
         'shares its posterior between them, so the farther one turns to a point of X of its own. A\n' ...
         'wide kernel reaches many points of X, and those that few points of Y lie near (half of X\n' ...
         'has no partner in Y) have the largest posteriors: agreement and true partners fall.\n']);

% The normalisation on two points: the first centroid is matched to -0.5 (its own point, posterior
% about 0.527) rather than to the nearer 0.05, which it shares with the second centroid (0.5).
match = mixture_bestmatch([0.05; -0.5], [0; 0.1], 0.5, 0);
nearest = orthindex_nearest(orthindex([0.05; -0.5]), [0; 0.1]);
fprintf(['\nX = [0.05; -0.5], Y = [0; 0.1], sigma2 = 0.5, w = 0: mixture_bestmatch [%s],\n' ...
         'orthindex_nearest [%s]\n'], sprintf(' %d', match), sprintf(' %d', nearest));
if ~isequal(match, [2; 1]) || ~isequal(nearest, [1; 1])
  error('example_3_correspondences: the two-point case does not show the per-point normalisation');
end

% An exact tie: 0 is as far from 1 as from -1. mixture_bestmatch keeps the lowest row, the kd-tree
% the point its descent reaches (the root splits at 1 and 0 goes left, to -1).
match = mixture_bestmatch([1; -1], 0, 0.5, 0);
nearest = orthindex_nearest(orthindex([1; -1]), 0);
fprintf(['X = [1; -1], Y = 0, a tie: mixture_bestmatch %d (the lowest row), orthindex_nearest %d\n' ...
         '(the leaf of its descent)\n'], match, nearest);
if match ~= 1 || nearest ~= 2
  error('example_3_correspondences: the tie is not broken as documented');
end
