function [Q, l] = kernel_rank(Y, beta, threads)
% The automatic rank of the nonrigid kernel G(i,j) = exp(-|Y(i,:) - Y(j,:)|^2 / (2*beta^2)): its
% leading eigenvectors Q and eigenvalues l down to 1e-8 of the largest. A deformation along an
% eigenvector of eigenvalue l costs lambda/(2 l) of smoothness per unit of its square, so the
% directions dropped are those the registration all but forbids (kernel_eigenbasis finds them, more
% of them as long as the last one found is still above the threshold). When that keeps more than
% half of the M directions, the full kernel is as cheap: Q comes back empty, and the full M-by-M
% kernel is used (M is then small). Beyond 4000 points the full kernel is never formed: a kernel
% whose spectrum would need more than 512 eigenvectors (beta far below the sets' spread) keeps its
% 512 leading ones.
  relative = 1e-8;
  M = size(Y, 1);
  most = M;
  if M > 4000
    most = 512;
  end
  k = min(M, 64);
  while true
    [Q, l] = kernel_eigenbasis(Y, beta, k, threads);
    if numel(l) < k || l(end) < relative * l(1) || k >= M / 2 || k >= most
      break;
    end
    k = min(most, 2 * k);
  end
  keep = l >= relative * l(1);
  Q = Q(:, keep);
  l = l(keep);
  if numel(l) > M / 2
    Q = [];
    l = [];
  end
end
