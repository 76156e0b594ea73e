%MIXTURE_BESTMATCH  Best correspondence of Coherent Point Drift: the most probable fixed point.
%   match = mixture_bestmatch(X, Y, sigma2, w)
%
%   Example:
%     [gx, gy] = meshgrid(1:10); X = [gx(:) gy(:)];   % 100 points one apart
%     Y = X([5 17 42], :) + 0.1;
%     match = mixture_bestmatch(X, Y, 0.01, 0.1)       % [5; 17; 42]
%
%   For every moving point Y(m,:), the row n of X with the highest posterior P(m,n) of the Gaussian
%   mixture of MIXTURE_ESTEP, formed with two guards: the variance is widened to sigma2 + 0.001, and
%   an outlier term u that comes out as 0 is replaced by 1e-10. The posterior is normalised per point
%   of X, so the match is not always the nearest point: a point of X that is close to few centroids
%   can win over a nearer one that several centroids share. The M-by-N matrix P is never formed.
%
%   Inputs (exactly four, all real, full double arrays):
%     X       N-by-D fixed points, one per row
%     Y       M-by-D moving points; must have the D columns of X
%     sigma2  the variance (only the first element is read), not negative; 0 gives the width of
%             variance 0.001
%     w       the outlier weight, 0 <= w < 1 (only the first element is read)
%
%   Output:
%     match   M-by-1 double, match(m) is a row number of X counted from 1. Among equal posteriors
%             the lowest row wins; a NaN posterior never replaces the best one found so far, and a
%             NaN at the first row stays. N = 0 gives zeros, M = 0 an empty 0-by-1 column,
%             D = 0 all ones. A call without outputs leaves match in ans.
%
%   Errors (Octave shows them after "mixture_bestmatch: "):
%     "usage: match = mixture_bestmatch(X, Y, sigma2, w)"   fewer or more than four inputs
%     "at most one output: match"
%     "<name> must be a real, full double array"   an input of another class, complex or sparse
%     "sigma2 must not be empty", "w must not be empty"
%     "Y must have as many columns as X (D), not K"
%     "X is too large: sizes must stay below 2^31" (also for Y), and
%     "X is too large: element counts must stay below 2^31"   N*D or M*D beyond the 32-bit counts
%     "Unknown Error"   the scratch memory (2*M doubles) could not be obtained
%
%   See also MIXTURE_ESTEP, MIXTURE_ESTEP_CUT.
