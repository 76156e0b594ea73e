function G = kernel_matrix(Y, beta, Z)
% G(i,j) = exp(-|Y(i,:) - Z(j,:)|^2 / (2*beta^2)), formed in full; Z defaults to Y (M-by-M).
  if nargin < 3
    Z = Y;
  end
  d2 = zeros(size(Y, 1), size(Z, 1));
  for k = 1:size(Y, 2)
    d2 = d2 + (Y(:, k) - Z(:, k)') .^ 2;
  end
  G = exp(d2 / (-2 * beta ^ 2));
end
