function V = fgt_apply(g, S, weights, T, h, p, e)
% The Gauss transforms V(j, t) = sum over s of weights(s, j) * exp(-|T(t,:) - S(s,:)|^2 / h^2)
% through GAUSS_EXPAND (one cluster of g (fgt_clusters) at a time, of order p) and GAUSS_EVALUATE
% (cut-off e), one row of V per column of weights; the points outside the clusters weigh 0.
  [~, D] = size(S);
  K = numel(g.radius);
  nw = size(weights, 2);
  pd = nchoosek(p + D - 1, D);
  St = S(g.order, :)';
  Ws = weights(g.order, :);
  xc = zeros(D, K);
  A = zeros(pd, K, nw);
  for k = 1:K
    cols = g.start(k):g.start(k + 1) - 1;
    Sk = St(:, cols);
    for j = 1:nw
      [xc(:, k), A(:, k, j)] = gauss_expand(Sk, Ws(cols, j), h, [], 1, p);
    end
  end
  Tt = T';
  V = zeros(nw, size(T, 1));
  for j = 1:nw
    V(j, :) = gauss_evaluate(Tt, xc, A(:, :, j), h, e);
  end
end
