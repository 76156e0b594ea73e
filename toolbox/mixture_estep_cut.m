%MIXTURE_ESTEP_CUT  Expectation step of Coherent Point Drift without the negligible pairs.
%   [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)
%
%   Example:
%     X = rand(2000, 3); Y = X(1:500, :) + 0.01;
%     [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, 0.001, 0.1, 1e-6);
%
%   The sums of MIXTURE_ESTEP (see there for the model and the outputs), except that every kernel
%   value g(m,n) = exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)) below cutoff is dropped: the pair adds
%   nothing to den(n), P1, PX or L and costs no exponential. The test is made before the exponential,
%   as -|X(n,:) - Y(m,:)|^2 / (2*sigma2) < log(cutoff); a value equal to cutoff still counts.
%
%   Inputs (exactly five, all real, full double arrays):
%     X       N-by-D fixed points, one per row
%     Y       M-by-D moving points; must have the D columns of X
%     sigma2  the variance (only the first element is read), positive
%     w       the outlier weight, 0 <= w < 1 (only the first element is read)
%     cutoff  the smallest kernel value that counts (only the first element is read), normally
%             between 0 and 1
%
%   Outputs: P1 (M-by-1), Pt1 (N-by-1), PX (M-by-D) and L (1-by-1) as in MIXTURE_ESTEP, all four
%   computed on every call; a call without outputs leaves P1 in ans.
%
%   Deliberate behaviours:
%     - w = 0 is replaced by 1e-8 inside the call, so the outlier term never vanishes and every Pt1
%       lies slightly below 1; the caller's w and cutoff arrays are not changed.
%     - A point of X whose pairs are all dropped has den(n) = u: its Pt1 is 0, it adds nothing to P1
%       and PX, and L grows by -log(u).
%     - cutoff = 0, a negative or a NaN cutoff drop nothing; with cutoff = 0 and w > 0 the results
%       equal those of MIXTURE_ESTEP to the last bit. cutoff = 1 keeps only the pairs at distance 0.
%     - With M = 0 the outlier term is 0: P1 and PX are empty, every Pt1 is NaN and L is Inf.
%
%   Errors (Octave shows them after "mixture_estep_cut: "):
%     "usage: [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)"   fewer or more than
%      five inputs
%     "at most four outputs: P1, Pt1, PX and L"
%     "<name> must be a real, full double array"   an input of another class, complex or sparse
%     "sigma2 must not be empty", "w must not be empty", "cutoff must not be empty"
%     "Y must have as many columns as X (D), not K"
%     "X is too large: sizes must stay below 2^31" (also for Y), and
%     "X is too large: element counts must stay below 2^31"   N*D or M*D beyond the 32-bit counts
%     "Unknown Error"   the kernel row (M doubles) could not be obtained
%
%   See also MIXTURE_ESTEP, MIXTURE_BESTMATCH, WARP_POINTS.
