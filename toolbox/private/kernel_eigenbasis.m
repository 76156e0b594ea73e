function [Q, l] = kernel_eigenbasis(Y, beta, k)
% The k leading eigenvectors Q (M-by-k, orthonormal) and eigenvalues l of the Gaussian kernel
% matrix G(i,j) = exp(-|Y(i,:) - Y(j,:)|^2 / (2*beta^2)) of the moving points. Up to 2000 points G
% is formed. Beyond, it is not: EIGS takes the products G*v as Gauss transforms of Y weighted by v
% (width h = sqrt(2)*beta), each entry within 1e-10 * lambda/M per unit of |v| (lambda a lower
% bound of the largest eigenvalue), so that the error matrix, and so the shift of any eigenvalue,
% stays below 1e-10 * lambda; or, when that is cheaper (a kernel narrow against the spread of Y,
% where no clustering compresses much), G is taken sparse, without its entries below
% 1e-10 * lambda / M, which moves no eigenvalue further.
% G is positive semi-definite: its largest eigenvalues are those of largest magnitude. Eigenvalues
% that do not exceed 1e-12 of the largest carry no deformation and are dropped.
  M = size(Y, 1);
  opts = struct('issym', true, 'tol', 1e-10, 'disp', 0);
  if M <= 2000 || k > M / 2
    % Half the eigenvectors or more: only the formed kernel's full decomposition finds them.
    G = gauss_kernel_matrix(Y, beta);
    if k > M / 2
      [Q, L] = eig((G + G') / 2);
      [l, order] = sort(diag(L), 'descend');
      Q = Q(:, order(1:k));
      l = l(1:k);
    else
      [Q, L] = eigs(G, k, 'lm', opts);
      l = diag(L);
    end
  else
    h = sqrt(2) * beta;
    costs = engine_costs(size(Y, 2));
    sample = Y(round(linspace(1, M, 64)), :);
    % The largest eigenvalue is at least the mean row sum of G, and at least 1 (G(i,i) = 1); a
    % coarse transform of the unit weights gives the first, less its error.
    lambda = 1;
    coarse = fgt_plan(Y, [], Y, sample, h, 1e-6, 1, costs);
    if isfinite(coarse.cost)
      rowsum = fgt_apply(coarse.grid, Y, ones(M, 1), Y, h, coarse.p, coarse.e);
      lambda = max(sum(rowsum) / M - 1e-6 * M, 1);
    end
    cutoff = 1e-10 * lambda / M;
    plan = fgt_plan(Y, [], Y, sample, h, cutoff, 1, costs);
    % EIGS takes about 3k + 20 products. The sparse kernel holds the pairs within reach of the
    % cut-off, counted on the sample: its cost is theirs, to build and then to multiply; it is
    % taken while it holds up to 2e7 of them (some 500 MB as it is built).
    reach2 = 2 * beta ^ 2 * log(1 / cutoff);
    pairs = pairs_within(sample, Y, reach2) * M / size(sample, 1);
    products = 3 * k + 20;
    if pairs <= 2e7 && pairs * (50e-9 + products * 2e-9) < products * plan.cost
      [Q, L] = eigs(sparse_kernel(Y, beta, cutoff), k, 'lm', opts);
    else
      product = @(v) fgt_apply(plan.grid, Y, v, Y, h, plan.p, plan.e)';
      [Q, L] = eigs(product, M, k, 'lm', opts);
    end
    l = diag(L);
  end
  keep = l > 1e-12 * max(l);
  Q = Q(:, keep);
  l = l(keep);
end

% G without its entries below the cut-off, as a sparse matrix, built block by block over the pairs
% within reach (cut_plan): a narrow kernel has few entries above it. The dropped entries of a row
% sum to less than cutoff * M, which bounds the norm of the difference to G.
function G = sparse_kernel(Y, beta, cutoff)
  M = size(Y, 1);
  reach = cut_reach(beta ^ 2, cutoff);
  plan = cut_plan(Y, Y, reach, setfield(engine_costs(size(Y, 2)), 'cut_kept', 0));
  if plan.single
    plan.order = (1:M)';
    plan.block_start = [1, M + 1];
    plan.candidates = (1:M)';
    plan.candidate_start = [1, M + 1];
  end
  parts = cell(numel(plan.block_start) - 1, 3);
  for b = 1:numel(plan.block_start) - 1
    rows = plan.order(plan.block_start(b):plan.block_start(b + 1) - 1);
    c = plan.candidates(plan.candidate_start(b):plan.candidate_start(b + 1) - 1);
    g = gauss_kernel_matrix(Y(rows, :), beta, Y(c, :));
    [i, j] = find(g >= cutoff);
    parts(b, :) = {rows(i), c(j), g(sub2ind(size(g), i, j))};
  end
  G = sparse(vertcat(parts{:, 1}), vertcat(parts{:, 2}), vertcat(parts{:, 3}), M, M);
end
