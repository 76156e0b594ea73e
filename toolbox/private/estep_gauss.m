function [E, used, seconds] = estep_gauss(X, TY, Y, sigma2, w, delta, state, model)
% The E-step through Gauss transforms (reg_engine 'gauss': threaded, each entry within a proven
% error), every denominator within the relative accuracy delta. h = sqrt(2*sigma2).
%   rigid and affine: their M-steps need only moments of the posterior. With y~ = (Y - frame.cy) /
%   frame.s (Y the moving points before the transformation, TY after it) and, for each fixed point
%   x(n), S_j(n) = sum over m of exp(-|x(n) - TY(m,:)|^2/h^2) c_j(m) for the columns
%   c = [1, y~, |y~|^2] (rigid) or [1, y~, y~_i*y~_j] (affine), the posterior has den(n) = S_1(n) + u
%   and sums over m of P(m,n) c_j(m) = S_j(n)/den(n), from which the moments follow
%   (moments_from_sums has their meaning): one set of transforms from the moving points to the
%   fixed ones.
%   nonrigid: den from one transform of the moving points, then P1 and PX from D + 1 transforms of
%   the fixed points weighted by 1/den and x/den.
% The transforms are asked for an error that keeps a low denominator (a tenth of the sampled rows
% lie below it) within delta; each row whose denominator then lies below what its error allows,
% and only those, is summed again by the cut-off sums (reg_engine 'sums'), which are exact to delta
% whatever the row. used is "fgt", or "cut" when no row was served; seconds, the modelled time of
% the transforms on one thread (2.1 + 0.2 nw ns a pair, 0.3 + 0.12 nw ns a term, for nw columns).
  [N, D] = size(X);
  M = size(TY, 1);
  h = sqrt(2 * sigma2);
  u = estep_outlier_term(w, sigma2, D, M, N);
  threads = state.threads;
  sample = state.sample;
  [~, ~, ~, ~, logden] = reg_engine('sums', X(sample, :), TY, sigma2, ...
                                    estep_outlier_weight(u, sigma2, D, M, numel(sample)), 0, threads);
  logden = sort(logden);
  den_low = max(exp(logden(max(1, floor(0.1 * numel(logden))))), u);
  E = struct('L', 0, 'P1', [], 'Pt1', [], 'PX', [], 'moments', []);
  used = 'fgt';
  seconds = 0;
  if ~(u > 0) && w > 0
    % The outlier term underflowed (sigma2 far below the sets' spacing): no transform serves that;
    % the cut-off sums keep it in the log domain.
    [E.P1, E.Pt1, E.PX, E.L] = reg_engine('sums', X, TY, sigma2, w, delta, threads);
    used = 'cut';
    return;
  end
  if strcmp(model.method, 'nonrigid')
    [~, den, good, E.L, rest, seconds] = serve_rows(X, TY, ones(M, 1), u, h, sigma2, delta, ...
                                                     den_low, threads);
    Pt1 = zeros(N, 1);
    Pt1(good) = 1 - u ./ den(good);
    P1 = zeros(M, 1);
    PX = zeros(M, D);
    if any(good)
      weights = [1 ./ den(good), X(good, :) ./ den(good)];
      epsilon = delta * max(sum(Pt1(good)), 1) / (M * sum(weights(:, 1)));
      [V, ~, work] = reg_engine('gauss', X(good, :), weights, TY, h, epsilon, threads);
      seconds = seconds + modelled(work, D + 1);
      P1 = V(:, 1);
      PX = V(:, 2:end);
    end
    if ~isempty(rest.rows)
      P1 = P1 + rest.P1;
      PX = PX + rest.PX;
      Pt1(rest.rows) = rest.Pt1;
    end
    [E.P1, E.Pt1, E.PX] = deal(P1, Pt1, PX);
  else
    frame = model.frame;
    Yc = (Y - frame.cy) / frame.s;
    affine = strcmp(model.method, 'affine');
    if affine
      [i, j] = find(triu(ones(D)));
      columns = [ones(M, 1), Yc, Yc(:, i) .* Yc(:, j)];
    else
      columns = [ones(M, 1), Yc, sum(Yc .^ 2, 2)];
    end
    [S, den, good, E.L, rest, seconds] = serve_rows(X, TY, columns, u, h, sigma2, delta, ...
                                                     den_low, threads);
    rows = find(good);
    q = S(rows, 2:end) ./ den(rows);
    Pt1 = 1 - u ./ den(rows);
    Xc = X(rows, :) - frame.cx;
    acc.n0 = sum(Pt1);
    acc.nx = Pt1' * Xc;
    acc.ny = sum(q(:, 1:D), 1);
    acc.nxy = Xc' * q(:, 1:D);
    if affine
      nyy = zeros(D);
      nyy(sub2ind([D, D], i, j)) = sum(q(:, D + 1:end), 1);
      acc.nyy = nyy + triu(nyy, 1)';
      acc.nyy_trace = trace(acc.nyy);
    else
      acc.nyy = [];
      acc.nyy_trace = sum(q(:, D + 1));
    end
    acc.nxx = Pt1' * sum(Xc .^ 2, 2);
    if ~isempty(rest.rows)
      acc = moments_add(acc, moments_from_sums(X(rest.rows, :), Y, rest.P1, rest.Pt1, rest.PX, ...
                                               frame));
    end
    E.moments = acc;
  end
  if ~any(good)
    used = 'cut';
  end
end

% What the rigid, affine and nonrigid E-steps share: the transforms of the columns of the moving
% points to the fixed points (S, the first column ones, so that den = S(:, 1) + u), the rows they
% serve (good: their error bound keeps den within delta), and the others summed again by the
% cut-off sums (rest: their rows, P1, Pt1 and PX); L is the likelihood of all the rows, seconds the
% transforms' modelled time.
function [S, den, good, L, rest, seconds] = serve_rows(X, TY, columns, u, h, sigma2, delta, ...
                                                       den_low, threads)
  D = size(X, 2);
  M = size(TY, 1);
  weight = max(sum(abs(columns), 1));
  [S, bound, work] = reg_engine('gauss', TY, columns, X, h, delta * den_low / weight, threads);
  seconds = modelled(work, size(columns, 2));
  den = max(S(:, 1), 0) + u;
  % With w = 0 a row far from every moving point has den = 0, or a den whose weights 1/den and x/den
  % of the nonrigid transforms overflow, even from an exact transform (bound 0): such rows, den below
  % 2^-500 (x/den stays below 2^1000 for the coordinates below 2^500 that frame_normalise leaves),
  % go to the cut-off sums, which give them to their nearest moving points.
  good = bound * weight <= delta * den & den >= 2 ^ -500;
  L = -sum(log(den(good))) + 0.5 * sum(good) * D * log(sigma2);
  rest = struct('rows', find(~good), 'P1', [], 'Pt1', [], 'PX', []);
  if ~isempty(rest.rows)
    Xr = X(rest.rows, :);
    wr = estep_outlier_weight(u, sigma2, D, M, numel(rest.rows));
    [rest.P1, rest.Pt1, rest.PX, l] = reg_engine('sums', Xr, TY, sigma2, wr, delta, threads);
    L = L + l;
  end
end

function s = modelled(work, nw)
  s = work(1) * (2.1 + 0.2 * nw) * 1e-9 + work(2) * (0.3 + 0.12 * nw) * 1e-9;
end
