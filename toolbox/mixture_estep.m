%MIXTURE_ESTEP  Expectation step of Coherent Point Drift: the sums of the posterior matrix.
%   [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)
%
%   Example:
%     X = rand(100, 3); Y = X(1:50, :) + 0.01;
%     [P1, Pt1, PX, L] = mixture_estep(X, Y, 0.01, 0.1);
%
%   The moving points Y (M-by-D) are the centroids of a Gaussian mixture with the common isotropic
%   variance sigma2, plus a uniform outlier component of weight w; the fixed points X (N-by-D) are the
%   data. With g(m,n) = exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)),
%   u = (2*pi*sigma2)^(D/2) * w/(1-w) * M/N and den(n) = sum over m of g(m,n) + u, the posterior is
%   P(m,n) = g(m,n) / den(n). The M-by-N matrix P is never formed.
%
%   Inputs (exactly four, all real, full double arrays):
%     X       N-by-D fixed points, one per row
%     Y       M-by-D moving points; must have the D columns of X
%     sigma2  the variance (only the first element is read), positive
%     w       the outlier weight, 0 <= w < 1 (only the first element is read)
%
%   Outputs (all four are computed on every call; ask for as many as you need, and a call without
%   outputs leaves P1 in ans):
%     P1   M-by-1, P1(m) = sum over n of P(m,n)
%     Pt1  N-by-1, Pt1(n) = sum over m of P(m,n), computed as 1 - u/den(n)
%     PX   M-by-D, PX = P * X
%     L    1-by-1, the negative log-likelihood -sum(log(den)) + N*D/2*log(sigma2)
%
%   Degenerate numbers follow IEEE arithmetic and are not reported. With w = 0, a point of X whose
%   kernel values all underflow has den = 0: its Pt1 is NaN, P1 and PX become NaN and L is Inf.
%   With M = 0, P1 and PX are empty, every Pt1 is NaN and L is Inf. w = 1 makes every Pt1 NaN.
%   N = 0 gives zero P1 and PX, an empty Pt1 and L = 0.
%
%   Errors (Octave shows them after "mixture_estep: "):
%     "usage: [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)"   fewer or more than four inputs
%     "at most four outputs: P1, Pt1, PX and L"
%     "<name> must be a real, full double array"   an input of another class, complex or sparse
%     "sigma2 must not be empty", "w must not be empty"
%     "Y must have as many columns as X (D), not K"
%     "X is too large: sizes must stay below 2^31" (also for Y), and
%     "X is too large: element counts must stay below 2^31"   N*D or M*D beyond the 32-bit counts
%     "Unknown Error"   the scratch memory (M + D doubles) could not be obtained
%
%   See also MIXTURE_ESTEP_CUT, MIXTURE_BESTMATCH, WARP_POINTS.
