%GAUSS_EXPAND  Fast Gauss transform: build the model of a weighted Gauss sum.
%   [xc, A_k] = gauss_expand(x)
%   [xc, A_k] = gauss_expand(x, w, sigma, ignored, K, p)
%
%   Example:
%     x = rand(2, 1000); y = rand(2, 50);
%     [xc, A_k] = gauss_expand(x, [], 0.3, [], 30, 10);
%     v = gauss_evaluate(y, xc, A_k, 0.3, 20);
%
%   The model approximates v(y) = sum over n of w(n) * exp(-|y - x(:,n)|^2 / sigma^2). The Nx source
%   points are grouped into K clusters by farthest-point (k-center) clustering, and each cluster gets
%   a truncated Taylor expansion around the mean of its points, with every monomial of total degree
%   0 to p-1 of the d coordinates: pd = nchoosek(p + d - 1, d) coefficients. GAUSS_EVALUATE evaluates
%   the model at target points.
%
%   Inputs (every one after x may be omitted or given as []). x and w are real, full double arrays;
%   the others are read by their value, the first element, of any real, full numeric class (double,
%   single or an integer class: K = int32(30) and sigma = single(0.3) are taken as they are):
%     x        d-by-Nx source points, one per column (Nx >= 1)
%     w        the weights, one per point (elements past Nx are not read); default all 1
%     sigma    the Gaussian scale; default 1
%     ignored  the fourth argument is read and deliberately has no effect: the order is the sixth
%     K        the number of clusters, truncated toward zero, 1 <= K <= Nx; default trunc(sqrt(Nx))
%     p        the expansion order, truncated toward zero; default 8. An order of 1 or below builds
%              the single constant term (pd = 1), a model that GAUSS_EVALUATE does not take
%   The usage text names these positions "x, [w], [sigma], [p], [K], [e]": its [p] is the ignored
%   fourth argument and its [e] the order p, and the class errors name them the same way.
%
%   Outputs (both computed on every call):
%     xc    d-by-K cluster centres, the plain mean of each cluster's points (weights never enter)
%     A_k   pd-by-K expansion coefficients: with u = (x(:,n) - xc(:,k)) / sigma,
%           A_k(alpha, k) = 2^|alpha|/alpha! * sum over the points n of cluster k of
%           w(n) * exp(-|u|^2) * u^alpha, the terms in graded order (for d = 2: 1, u1, u2, u1^2,
%           u1*u2, u2^2, u1^3, ...)
%
%   Clustering: the first seed is the second point (the only one when Nx = 1), each further seed the
%   point farthest from all seeds so far (the lowest index on ties), and a point at equal distance
%   from two seeds stays with the earlier one. With fewer distinct points than K a seed can get no
%   points: its xc column is NaN and its A_k column 0. The sign of sigma is not checked.
%
%   Errors (Octave shows them after "gauss_expand: "):
%     "Usage : v = gauss_expand(x  , [w] , [sigma] , [p] , [K] , [e] );"   no input, or more than six
%     "at most two outputs: xc and A_k"
%     "<name> must be a real, full double array"   <name> is x or w
%     "<name> must be a real, full numeric array"   <name> is sigma, p, K or e by position: logical,
%      char, cell, complex or sparse
%     "x must hold at least one point (Nx = 0)"
%     "w has N elements, fewer than the Nx points of x"
%     "K must be <= Nx", "K must be >= 1"   (a NaN K gives the second)
%     "order e must not be NaN"
%     "order e = p in d = D dimensions needs too many terms: nchoosek(e + d - 1 , d) must stay
%      below 2^31"
%     "x is too large: ..." / "A_k is too large: element counts must stay below 2^31"   sizes beyond
%     the 32-bit counts
%
%   See also GAUSS_EVALUATE.
