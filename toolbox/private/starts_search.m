function [run, starts] = starts_search(X, Y, theta, opts, limits)
% A rigid registration from many starting rotations, at a fraction of the cost of as many
% registrations. Each start turns the moving points about their centroid onto the fixed points'
% centroid; with opts.reflection every start is also tried mirrored (its last column negated).
% On subsets of both sets (at most 300 points each, taken at even strides) every start runs 20
% iterations; the six best by L whose registrations end apart (their rotations more than 10 degrees
% apart, or their scales more than 10 % apart) go on to the end there (tolerance 1e-4); the two best
% of those are finished on the whole sets from where the subsets left them, and the one of lower L
% is the registration.
% starts: rotations (D-by-D-by-K, as tried), L (the L each reached on the subsets), finished (the
% starts finished on the whole sets), finished_L (their L there) and chosen (the start whose
% registration is returned).
  D = size(X, 2);
  if isscalar(opts.starts)
    R = starts_rotations(opts.starts, D);
  else
    R = opts.starts;
    for k = 1:size(R, 3)
      if det(R(:, :, k)) < 0 && ~opts.reflection
        error('quor:register_points:starts', ['starts(:, :, %d) is a reflection: reflection must ' ...
              'be true to start from one'], k);
      end
    end
  end
  if opts.reflection
    mirror = eye(D);
    mirror(D, D) = -1;
    K = size(R, 3);
    R = cat(3, R, R);
    for k = 1:K
      R(:, :, K + k) = R(:, :, k) * mirror;
    end
  end
  K = size(R, 3);
  xs = sample_rows(size(X, 1), 300);
  ys = sample_rows(size(Y, 1), 300);
  Xs = X(xs, :);
  Ys = Y(ys, :);
  cx = mean(X, 1);
  cy = mean(Y, 1);
  ends = cell(K, 1);
  for k = 1:K
    model = theta.model;
    model.R = R(:, :, k);
    model.s = 1;
    model.t = cx' - model.R * cy';
    ends{k} = struct('model', model, 'TY', Ys * model.R' + model.t', 'sigma2', theta.sigma2);
  end
  sub = opts;
  sub.verbose = false;
  sub.maxIterations = min(opts.maxIterations, 20);
  [ends, L] = subset_runs(Xs, Ys, ends, 1:K, sub, limits, zeros(K, 1));
  picked = best_apart(L, ends, 6, 1:K);
  sub.tolerance = max(opts.tolerance, 1e-4);
  sub.maxIterations = min(opts.maxIterations, 200);
  [ends, L] = subset_runs(Xs, Ys, ends, picked, sub, limits, L);
  chosen = best_apart(L, ends, 2, picked);
  runs = cell(numel(chosen), 1);
  finished_L = zeros(numel(chosen), 1);
  for i = 1:numel(chosen)
    model = ends{chosen(i)}.model;
    start = struct('model', model, 'TY', model.s * Y * model.R' + model.t', ...
                   'sigma2', ends{chosen(i)}.sigma2);
    runs{i} = em_run(X, Y, start, opts, estep_state(X, opts), limits);
    finished_L(i) = runs{i}.L;
  end
  finished_L(~isfinite(finished_L)) = Inf;
  [~, best] = min(finished_L);
  run = runs{best};
  starts = struct('rotations', R, 'L', L, 'finished', chosen, 'finished_L', finished_L, ...
                  'chosen', chosen(best));
end

% The subset registrations of the starts ks, each from where it was left in ends: ends and L
% updated.
function [ends, L] = subset_runs(Xs, Ys, ends, ks, opts, limits, L)
  for k = ks(:)'
    run = em_run(Xs, Ys, ends{k}, opts, estep_state(Xs, opts), limits);
    ends{k} = run.theta;
    L(k) = run.L;
    if ~isfinite(L(k))
      L(k) = Inf;
    end
  end
end

% The best n of the starts ks by L whose registrations end apart: their rotations more than 10
% degrees apart, or their scales more than 10 % apart.
function chosen = best_apart(L, ends, n, ks)
  [~, order] = sort(L(ks));
  chosen = zeros(0, 1);
  for k = reshape(ks(order), 1, [])
    if numel(chosen) == n
      break;
    end
    apart = true;
    for j = chosen'
      a = ends{k}.model;
      b = ends{j}.model;
      angle = acos(min(1, max(-1, cos_angle(a.R' * b.R))));
      apart = apart && (angle > 10 * pi / 180 || abs(log(a.s / b.s)) > 0.1);
    end
    if apart
      chosen(end + 1, 1) = k; %#ok<AGROW>
    end
  end
end

% The cosine of the angle of the rotation Q in 3-D; in other dimensions the mean cosine of its
% planes' angles.
function c = cos_angle(Q)
  if size(Q, 1) == 3
    c = (trace(Q) - 1) / 2;
  else
    c = trace(Q) / size(Q, 1);
  end
end
