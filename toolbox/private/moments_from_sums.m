function acc = moments_from_sums(X, Y, P1, Pt1, PX, frame)
% The posterior moments that the rigid and affine M-steps need, from the posterior sums P1, Pt1,
% PX of the rows X (the moving points Y), about the fixed centres of frame (moments_frame): with
% x~ = x - frame.cx and y~ = (y - frame.cy) / frame.s, the sums over all pairs of P(m,n) times 1,
% x~, y~, x~ y~', y~ y~' and |x~|^2. Moments of several groups of rows add up (moments_add).
  Xc = X - frame.cx;
  Yc = (Y - frame.cy) / frame.s;
  acc.n0 = sum(P1);
  acc.nx = Pt1' * Xc;
  acc.ny = P1' * Yc;
  acc.nxy = (PX - P1 * frame.cx)' * Yc;
  acc.nyy = Yc' * (P1 .* Yc);
  acc.nyy_trace = trace(acc.nyy);
  acc.nxx = Pt1' * sum(Xc .^ 2, 2);
end
