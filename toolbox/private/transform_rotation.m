function [R, c] = transform_rotation(A, reflection)
% The rotation R nearest the matrix A (by its SVD A = U S V': R = U C V', C = diag(1, ..., 1, c_D)
% with c_D the sign that keeps det(R) = 1; C = I when reflection is true), and c = trace(S C),
% which is trace(R' A), the most of it any rotation reaches.
  [U, S, V] = svd(A);
  C = ones(size(A, 1), 1);
  if ~reflection
    C(end) = sign(det(U) * det(V));   % a rotation, never a reflection
  end
  R = U * diag(C) * V';
  c = sum(diag(S) .* C);
end
