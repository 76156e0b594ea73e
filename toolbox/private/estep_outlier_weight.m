function w = estep_outlier_weight(u, sigma2, D, M, N)
% The outlier weight w that makes an E-step kernel called with M moving and N fixed points use the
% outlier term u: a block of a larger problem passes the weight that gives the whole problem's u.
  if u == 0
    w = 0;
    return;
  end
  p = estep_norm(sigma2, D);
  ratio = (u * N) / (p * M);   % w / (1 - w)
  w = ratio / (1 + ratio);
end
