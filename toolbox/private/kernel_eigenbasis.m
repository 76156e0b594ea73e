function [Q, l] = kernel_eigenbasis(Y, beta, k, threads)
% The k leading eigenvectors Q (M-by-k, orthonormal) and eigenvalues l of the Gaussian kernel
% matrix G(i,j) = exp(-|Y(i,:) - Y(j,:)|^2 / (2*beta^2)) of the moving points. Up to 2000 points, or
% for more than half of the eigenvectors, G is formed. Beyond, it is not: EIGS takes the products
% G*v as Gauss transforms of Y weighted by v (reg_engine 'gauss', of width h = sqrt(2)*beta, on
% `threads` threads), each entry within 1e-10 * lambda/M per unit of |v| (lambda a lower bound of
% the largest eigenvalue), so that the error matrix, and so the shift of any eigenvalue, stays below
% 1e-10 * lambda.
% G is positive semi-definite: its largest eigenvalues are those of largest magnitude. Eigenvalues
% that do not exceed 1e-12 of the largest carry no deformation and are dropped.
  M = size(Y, 1);
  opts = struct('issym', true, 'tol', 1e-10, 'disp', 0);
  if M <= 2000 || k > M / 2
    % Half the eigenvectors or more: only the formed kernel's full decomposition finds them.
    G = kernel_matrix(Y, beta);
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
    % The largest eigenvalue is at least the mean row sum of G, and at least 1 (G(i,i) = 1); a
    % coarse transform of the unit weights gives the first, less its error.
    rowsum = reg_engine('gauss', Y, ones(M, 1), Y, h, 1e-6, threads);
    lambda = max(sum(rowsum) / M - 1e-6 * M, 1);
    epsilon = 1e-10 * lambda / M;
    product = @(v) reg_engine('gauss', Y, v, Y, h, epsilon, threads);
    [Q, L] = eigs(product, M, k, 'lm', opts);
    l = diag(L);
  end
  keep = l > 1e-12 * max(l);
  Q = Q(:, keep);
  l = l(keep);
end
