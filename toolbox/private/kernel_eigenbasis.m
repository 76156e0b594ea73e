function [Q, l] = kernel_eigenbasis(Y, beta, k)
% The k leading eigenvectors Q (M-by-k, orthonormal) and eigenvalues l of the Gaussian kernel
% matrix G(i,j) = exp(-|Y(i,:) - Y(j,:)|^2 / (2*beta^2)) of the moving points. Up to 2000 points G
% is formed; beyond, G is never formed: EIGS takes the products G*v as Gauss transforms of Y
% weighted by v (width h = sqrt(2)*beta), each within 1e-10 of the largest eigenvalue per unit of
% |v|, so that no eigenvalue moves by more than that (the error matrix is that small in norm).
% Eigenvalues that do not exceed 1e-12 of the largest carry no deformation and are dropped.
  M = size(Y, 1);
  opts = struct('issym', true, 'tol', 1e-10, 'disp', 0);
  if M <= 2000
    G = gauss_kernel_matrix(Y, beta);
    if k > M / 2
      [Q, L] = eig((G + G') / 2);
      [l, order] = sort(diag(L), 'descend');
      Q = Q(:, order(1:k));
      l = l(1:k);
    else
      [Q, L] = eigs(G, k, 'la', opts);
      l = diag(L);
    end
  else
    h = sqrt(2) * beta;
    % G*1 through a coarse transform gives the scale: the largest eigenvalue is at least the mean
    % row sum.
    costs = engine_costs(size(Y, 2));
    sample = Y(round(linspace(1, M, 64)), :);
    coarse = fgt_plan(Y, [], Y, sample, h, 1e-6, 1, costs);
    rowsum = fgt_apply(coarse.grid, Y, ones(M, 1), Y, h, coarse.p, coarse.e);
    scale = max(sum(rowsum) / M - 1e-6 * M, 1);
    plan = fgt_plan(Y, [], Y, sample, h, 1e-10 * scale / M, 1, costs);
    if ~isfinite(plan.cost)
      plan = fgt_plan(Y, [], Y, sample, h, 1e-13, 1, costs);
    end
    product = @(v) fgt_apply(plan.grid, Y, v, Y, h, plan.p, plan.e)';
    [Q, L] = eigs(product, M, k, 'la', opts);
    l = diag(L);
  end
  keep = l > 1e-12 * max(l);
  Q = Q(:, keep);
  l = l(keep);
end
