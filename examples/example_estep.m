% The expectation step of Coherent Point Drift on two point sets: a noisy, shifted copy of a
% random 3-D cloud against the cloud itself.
rand ("seed", 1); randn ("seed", 1);
X = rand (200, 3);                                   % fixed points
Y = X(1:150, :) + 0.02 + 0.01 * randn (150, 3);      % moving points, the mixture centroids
sigma2 = 0.01;
w = 0.1;
[P1, Pt1, PX, L] = mixture_estep (X, Y, sigma2, w);
printf ("N = %d fixed points, M = %d centroids, sigma2 = %g, w = %g\n", rows (X), rows (Y), sigma2, w);
printf ("sum(P1) = %.6f, sum(Pt1) = %.6f (equal: both are the total posterior mass)\n", sum (P1), sum (Pt1));
printf ("P1(1:3)  = %s\n", mat2str (P1(1:3)', 6));
printf ("Pt1(1:3) = %s\n", mat2str (Pt1(1:3)', 6));
printf ("PX(1,:)  = %s\n", mat2str (PX(1, :), 6));
printf ("L = %.6f\n", L);
% Each centroid's posterior-weighted mean of X lies close to the centroid it came from.
mu = PX ./ P1;
printf ("mean distance from PX./P1 to the true partner of each centroid: %.4f\n",
        mean (sqrt (sum ((mu - X(1:150, :)) .^ 2, 2))));
