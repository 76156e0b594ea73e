function P = bunny_scan (n, seed)
  % A bunny-like scan: body, head, two ears (one shorter), a tail to one side and a paw, as points on
  % their surfaces (those inside another part left out), by area; no mirror image of it is a turn.
  rand ("seed", seed); randn ("seed", seed);
  c = [0 0 0; 0.95 0 0.45; 1.05 0.13 0.95; 1.0 -0.12 0.8; -1.02 0.3 0.15; 0.6 0.25 -0.5];
  a = [1.0 0.65 0.6; 0.38 0.33 0.33; 0.08 0.05 0.38; 0.07 0.05 0.22; 0.14 0.14 0.14; 0.18 0.1 0.1];
  area = prod (a, 2) .^ (2/3);
  m = round (3 * n * area / sum (area));
  P = zeros (0, 3);
  for k = 1:rows (c)
    u = randn (m(k), 3);
    Q = c(k, :) + u ./ sqrt (sum (u .^ 2, 2)) .* a(k, :);
    inside = false (m(k), 1);
    for j = [1:k-1, k+1:rows(c)]
      inside |= sum (((Q - c(j, :)) ./ a(j, :)) .^ 2, 2) < 1;
    end
    P = [P; Q(! inside, :)];
  end
  P = P(randperm (rows (P))(1:n), :);
end
