function G = gauss_kernel_matrix(Y, beta)
% G(i,j) = exp(-|Y(i,:) - Y(j,:)|^2 / (2*beta^2)), formed in full (M-by-M).
  d2 = zeros(size(Y, 1));
  for k = 1:size(Y, 2)
    d2 = d2 + (Y(:, k) - Y(:, k)') .^ 2;
  end
  G = exp(d2 / (-2 * beta ^ 2));
end
