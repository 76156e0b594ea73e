function [model, TY, sigma2] = transform_mstep(model, X, Y, P1, Pt1, PX, Np, sigma2)
% The maximisation step of Coherent Point Drift (Myronenko and Song, 2010) in closed form: the new
% transformation of the moving points Y, the moved points TY and the new variance, from the
% posterior sums P1, Pt1, PX of the E-step (Np = sum(P1)).
  D = size(X, 2);
  switch model.method
    case {'rigid', 'affine'}
      mux = (X' * Pt1) / Np;
      muy = (Y' * P1) / Np;
      Yc = Y - muy';
      % X^T P^T Y about the two means, and the weighted spreads, formed from centred terms.
      A = (PX - P1 * mux')' * Yc;
      xx = sum(Pt1 .* sum((X - mux') .^ 2, 2));
      if strcmp(model.method, 'rigid')
        [U, S, V] = svd(A);
        C = ones(D, 1);
        if ~model.reflection
          C(D) = sign(det(U) * det(V));   % a rotation, never a reflection
        end
        R = U * diag(C) * V';
        trAR = sum(diag(S) .* C);
        if model.scale
          yy = sum(P1 .* sum(Yc .^ 2, 2));
          s = trAR / yy;
          sigma2 = (xx - s * trAR) / (Np * D);
        else
          s = 1;
          yy = sum(P1 .* sum(Yc .^ 2, 2));
          sigma2 = (xx - 2 * trAR + yy) / (Np * D);
        end
        model.s = s;
        model.R = R;
        model.t = mux - s * R * muy;
      else
        Cyy = Yc' * (P1 .* Yc);
        B = A / Cyy;
        sigma2 = (xx - sum(sum(A .* B))) / (Np * D);
        model.s = 1;
        model.R = B;
        model.t = mux - B * muy;
      end
      TY = model.s * Y * model.R' + model.t';
    case 'nonrigid'
      c = model.lambda * sigma2;
      F = PX - P1 .* Y;
      if isempty(model.Q)
        % (d(P1) G + lambda sigma2 I) W = PX - d(P1) Y
        M = size(Y, 1);
        model.W = (P1 .* model.G + c * eye(M)) \ F;
        TY = Y + model.G * model.W;
      else
        % The same with G = Q diag(l) Q', by the Woodbury identity, in O(M k^2):
        % W = (F - d(P1) Q (c diag(1./l) + Q' d(P1) Q)^-1 Q' F) / c.
        Q = model.Q;
        l = model.eigenvalues;
        inner = c * diag(1 ./ l) + Q' * (P1 .* Q);
        model.W = (F - P1 .* (Q * (inner \ (Q' * F)))) / c;
        TY = Y + Q * (l .* (Q' * model.W));
      end
      sigma2 = (sum(Pt1 .* sum(X .^ 2, 2)) - 2 * sum(sum(PX .* TY)) + sum(P1 .* sum(TY .^ 2, 2))) / (Np * D);
  end
end
