function [model, TY, sigma2] = transform_mstep(model, X, Y, E, sigma2)
% The maximisation step of Coherent Point Drift (Myronenko and Song, 2010) in closed form: the new
% transformation of the moving points Y, the moved points TY and the new variance, from the E-step
% E: for "rigid" and "affine" its posterior moments (E.moments, or formed from its sums), for
% "nonrigid" its sums P1, Pt1, PX.
  D = size(X, 2);
  switch model.method
    case {'rigid', 'affine'}
      acc = E.moments;
      if isempty(acc)
        acc = moments_from_sums(X, Y, E.P1, E.Pt1, E.PX, model.frame);
      end
      f = model.frame;
      Np = acc.n0;
      mx = acc.nx' / Np;                       % the means about the frame's centres
      my = acc.ny' / Np;
      mux = f.cx' + mx;
      muy = f.cy' + f.s * my;
      % X^T P^T Y about the two means, and the weighted spreads.
      A = f.s * (acc.nxy - Np * (mx * my'));
      xx = acc.nxx - Np * (mx' * mx);
      if strcmp(model.method, 'rigid')
        [R, trAR] = transform_rotation(A, model.reflection);
        yy = f.s ^ 2 * (acc.nyy_trace - Np * (my' * my));
        if model.scale
          s = trAR / yy;
          sigma2 = (xx - s * trAR) / (Np * D);
        else
          s = 1;
          sigma2 = (xx - 2 * trAR + yy) / (Np * D);
        end
        model.s = s;
        model.R = R;
        model.t = mux - s * R * muy;
      else
        Cyy = f.s ^ 2 * (acc.nyy - Np * (my * my'));
        B = A / Cyy;
        sigma2 = (xx - sum(sum(A .* B))) / (Np * D);
        model.s = 1;
        model.R = B;
        model.t = mux - B * muy;
      end
      TY = model.s * Y * model.R' + model.t';
    case 'nonrigid'
      P1 = E.P1;
      PX = E.PX;
      Np = sum(P1);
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
      sigma2 = (E.Pt1' * sum(X .^ 2, 2) - 2 * sum(sum(PX .* TY)) + P1' * sum(TY .^ 2, 2)) / (Np * D);
  end
end
