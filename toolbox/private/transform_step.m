function next = transform_step(theta, X, Y, E, floor_sigma2)
% The plain EM step from theta (model, moved points TY, variance sigma2) and its E-step E: the
% M-step's transformation, moved points and variance, the variance kept at floor_sigma2 or above
% (below it the fit is exact to rounding, and a variance of 0 has no kernel).
  [model, TY, sigma2] = transform_mstep(theta.model, X, Y, E, theta.sigma2);
  next = struct('model', model, 'TY', TY, 'sigma2', max(sigma2, floor_sigma2));
end
