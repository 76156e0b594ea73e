function p = transform_penalty(model, TY, Yn)
% The smoothness term that the nonrigid registration adds to the negative log-likelihood,
% lambda/2 * trace(W' * G * W), with G * W = TY - Yn (the low-rank kernel in its place); 0 otherwise.
  p = 0;
  if strcmp(model.method, 'nonrigid')
    p = model.lambda / 2 * sum(sum(model.W .* (TY - Yn)));
  end
end
