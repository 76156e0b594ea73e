function R = starts_rotations(K, D)
% K starting rotations spread evenly over all rotations of D-space, the identity first, as a
% D-by-D-by-K array. D = 2: the turns by 360/K degrees. D = 3: for K = 12 and K = 24 the rotation
% groups of the tetrahedron and of the cube (no rotation is farther than 90 and 62.8 degrees from
% one of them), for other K a super-Fibonacci spiral of unit quaternions (Alexa, CVPR 2022), turned
% so that its member nearest the identity is the identity.
  switch D
    case 2
      a = 2 * pi * (0:K - 1) / K;
      R = zeros(2, 2, K);
      R(1, 1, :) = cos(a);
      R(2, 1, :) = sin(a);
      R(1, 2, :) = -sin(a);
      R(2, 2, :) = cos(a);
    case 3
      if K == 24 || K == 12
        R = cube_group(K == 12);
      else
        R = spiral(K);
      end
    otherwise
      error('quor:register_points:starts', ['starts as a number needs D = 2 or 3 (D is %d): give ' ...
            'the starting rotations as a %d-by-%d-by-K array'], D, D, D);
  end
end

% The 24 rotations that map the cube onto itself (the signed permutation matrices of determinant
% 1), or the 12 of them that map a regular tetrahedron onto itself (even permutations, an even
% number of signs turned); the identity first.
function R = cube_group(tetrahedral)
  orders = perms(1:3);
  R = zeros(3, 3, 0);
  for i = size(orders, 1):-1:1
    P = eye(3);
    P = P(:, orders(i, :));
    for signs = 0:7
      S = diag(1 - 2 * [bitand(signs, 1), bitand(signs, 2) / 2, bitand(signs, 4) / 4]);
      Q = P * S;
      if det(Q) > 0 && (~tetrahedral || (det(P) > 0 && det(S) > 0))
        R(:, :, end + 1) = Q; %#ok<AGROW>
      end
    end
  end
end

% K rotations from the super-Fibonacci spiral of unit quaternions, turned so that the one nearest
% the identity becomes it.
function R = spiral(K)
  phi = sqrt(2);
  psi = 1.533751168755204288118041;
  s = (0:K - 1)' + 0.5;
  r = sqrt(s / K);
  q = sqrt(1 - s / K);
  alpha = 2 * pi * s / phi;
  beta = 2 * pi * s / psi;
  quats = [r .* sin(alpha), r .* cos(alpha), q .* sin(beta), q .* cos(beta)];   % (x, y, z, w)
  [~, nearest] = max(abs(quats(:, 4)));
  R = zeros(3, 3, K);
  first = quat_matrix(quats(nearest, :));
  for k = 1:K
    R(:, :, k) = first' * quat_matrix(quats(k, :));
  end
  R = R(:, :, [nearest, 1:nearest - 1, nearest + 1:K]);
  R(:, :, 1) = eye(3);
end

function R = quat_matrix(q)
  x = q(1); y = q(2); z = q(3); w = q(4);
  R = [1 - 2 * (y ^ 2 + z ^ 2), 2 * (x * y - z * w), 2 * (x * z + y * w);
       2 * (x * y + z * w), 1 - 2 * (x ^ 2 + z ^ 2), 2 * (y * z - x * w);
       2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x ^ 2 + y ^ 2)];
end
