function [theta, alpha] = transform_extrapolate(chain, Y, alpha_max)
% The squared extrapolation (SQUAREM, Varadhan and Roland 2008, step length S3) of three points of
% plain EM, chain = {theta0, theta1, theta2} with theta(k+1) the M-step of theta(k):
%   theta' = theta0 - 2 alpha r + alpha^2 v,  r = theta1 - theta0,  v = theta2 - 2 theta1 + theta0,
% alpha = -|r| / |v|, at most alpha_max long. The lengths are those of the moved points (their
% root-mean-square move) and of sigma (sigma2 extrapolated as log(sigma2)); the transformation
% follows the same combination of its parameters: the nonrigid W and the affine B and t exactly
% (the moved points are linear in them), the rigid s * R and t, then the nearest s times a
% rotation (by the SVD; a reflection only when the model allows one). alpha = -1 gives theta2: an
% extrapolation shorter than 1.1 is not worth an E-step, and theta comes back empty, as it does
% when the rigid scale would not stay positive.
  [t0, t1, t2] = chain{:};
  M = size(Y, 1);
  c = sqrt(t2.sigma2) / 2;
  g = log([t0.sigma2, t1.sigma2, t2.sigma2]);
  r = [(t1.TY(:) - t0.TY(:)) / sqrt(M); c * (g(2) - g(1))];
  v = [(t2.TY(:) - 2 * t1.TY(:) + t0.TY(:)) / sqrt(M); c * (g(3) - 2 * g(2) + g(1))];
  theta = [];
  alpha = -norm(r) / norm(v);
  if ~isfinite(alpha)
    alpha = -alpha_max;
  end
  alpha = max(alpha, -alpha_max);
  if alpha > -1.1
    return;
  end
  f = @(a0, a1, a2) a0 - 2 * alpha * (a1 - a0) + alpha ^ 2 * (a2 - 2 * a1 + a0);
  model = t2.model;
  switch model.method
    case 'rigid'
      A = f(t0.model.s * t0.model.R, t1.model.s * t1.model.R, t2.model.s * t2.model.R);
      model.t = f(t0.model.t, t1.model.t, t2.model.t);
      [model.R, trace_SC] = transform_rotation(A, model.reflection);
      if model.scale
        model.s = trace_SC / size(A, 1);
        if ~(model.s > 0)
          return;
        end
      end
      TY = model.s * Y * model.R' + model.t';
    case 'affine'
      model.R = f(t0.model.R, t1.model.R, t2.model.R);
      model.t = f(t0.model.t, t1.model.t, t2.model.t);
      TY = Y * model.R' + model.t';
    case 'nonrigid'
      model.W = f(t0.model.W, t1.model.W, t2.model.W);
      TY = f(t0.TY, t1.TY, t2.TY);
  end
  theta = struct('model', model, 'TY', TY, 'sigma2', exp(f(g(1), g(2), g(3))));
end
