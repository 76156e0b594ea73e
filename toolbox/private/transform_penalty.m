function p = transform_penalty(model, TY, Yn)
% The smoothness term that the nonrigid registration adds to the negative log-likelihood,
% lambda/2 * trace(W' * G * W): with the full kernel through G * W = TY - Yn; with the low-rank
% kernel G = Q diag(l) Q' through Q' * W alone, since the part of W outside the span of Q moves
% nothing (an extrapolation may leave it large, and it must not count). 0 for the other methods.
  p = 0;
  if strcmp(model.method, 'nonrigid')
    if isempty(model.Q)
      p = model.lambda / 2 * sum(sum(model.W .* (TY - Yn)));
    else
      QW = model.Q' * model.W;
      p = model.lambda / 2 * sum(sum(QW .* (model.eigenvalues .* QW)));
    end
  end
end
