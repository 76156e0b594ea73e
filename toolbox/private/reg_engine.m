%REG_ENGINE  The compiled engine of register_points: its E-step sums and Gauss transforms on several
%   threads.
%   [P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)
%   [V, bound, work] = reg_engine('gauss', S, W, T, h, epsilon, threads)
%   n = reg_engine('threads')
%
%   Example (from a function in toolbox/private):
%     X = rand(1000, 3); Y = X(1:800, :) + 0.01;
%     [P1, Pt1, PX, L] = reg_engine('sums', X, Y, 0.01, 0.1, 0, reg_engine('threads'));
%
%   A plug-in private to register_points (it lives in toolbox/private). 'threads' gives the
%   number of threads the machine offers, the default of register_points' option threads.
%
%   'sums' computes the sums that MIXTURE_ESTEP defines for the fixed points X (N-by-D), the moving
%   points Y (M-by-D), the variance sigma2 and the outlier weight w: with
%   g(m,n) = exp(-|X(n,:) - Y(m,:)|^2 / (2*sigma2)), u = (2*pi*sigma2)^(D/2) * w/(1-w) * M/N,
%   den(n) = sum over m of g(m,n) + u and P(m,n) = g(m,n) / den(n):
%     P1      M-by-1, sum over n of P(m,n)
%     Pt1     N-by-1, sum over m of P(m,n)
%     PX      M-by-D, P * X
%     L       -sum(log(den)) + N*D/2*log(sigma2)
%     logden  N-by-1, log(den(n))
%     pairs   the number of pairs (m, n) that entered the sums (N*M when every pair does)
%   It differs from MIXTURE_ESTEP in these ways:
%   - delta > 0 (D = 1 to 4) drops pairs, but from every row n at most delta * den(n) of its
%     kernel mass: the moving points go into a uniform grid, and each point of X takes the moving
%     points of a box of cells around its own, grown ring by ring until the moving points outside,
%     each at least the box's reach away, weigh at most delta of the denominator found. P1 and PX
%     use exactly the pairs each row kept, so sum(P1) equals sum(Pt1) to rounding. delta = 0,
%     and every other D, take every pair.
%   - w = 0 gives u = 0 exactly (MIXTURE_ESTEP_CUT uses 1e-8).
%   - No NaN or Inf for finite input: a row whose denominator underflows is summed with its
%     largest exponent taken out, so that a point far from every moving point goes to the outlier
%     (Pt1 = 0) when w > 0 and to its nearest moving points when w = 0, with a finite log den(n),
%     also for tiny or huge sigma2. Only a log den(n) beyond the doubles (w = 0 and a point whose
%     least squared distance exceeds 2*sigma2*1.8e308) is -Inf, and L then Inf. M = 0 gives
%     Pt1 = 0, logden = -Inf and L = Inf.
%   - Pt1(n) is summed, not taken as 1 - u/den(n).
%   Accuracy against MIXTURE_ESTEP (an exponential within 1 ulp of exp's, the posterior formed as
%   exp(exponent - log den(n)), sums in another order): every element of P1 and PX within 9e-15 of
%   the largest element of its output, Pt1 within 7e-16, L within 4e-16 of |L|, measured in 1 to
%   6 dimensions with log den(n) down to -600; the tests hold it to 1e-13.
%   The result has the same bits for any number of threads (at most 256 are started) and on any
%   processor the plug-in runs on (AVX-512, AVX2 or neither, picked when it runs). Memory beyond
%   the outputs grows as (N + M) * D; the M-by-N posterior is never formed.
%
%   'gauss' computes V(t, j) = sum over s of W(s, j) * exp(-|T(t,:) - S(s,:)|^2 / h^2) for the
%   sources S (Ns-by-D), their weight columns W (Ns-by-nw) and the targets T (Nt-by-D): every entry
%   within epsilon * sum(abs(W(:, j))) of the exact sum, rounding aside (epsilon = 0 sums every
%   pair), by the cheapest of every pair, the pairs within a cut-off, or Taylor expansions about
%   cluster centres. bound is the proven error per unit of sum(abs(W(:, j))) (at most epsilon),
%   work = [pairs, terms] the pairs summed one by one and the expansion terms formed. The same bits
%   for any number of threads.
%
%   Errors (identifiers quor:reg_engine:<what>; Octave shows them after "reg_engine: "):
%     "the first argument must be a command: 'sums', 'gauss' or 'threads'"   (command)
%     "unknown command 'name'; the commands are 'sums', 'gauss' and 'threads'" (command)
%     "usage: [P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)"
%     "usage: [V, bound, work] = reg_engine('gauss', S, W, T, h, epsilon, threads)"
%     "usage: n = reg_engine('threads')"                                    (usage)
%     "'sums' gives at most six outputs: P1, Pt1, PX, L, logden and pairs"  (outputs)
%     "'gauss' gives at most three outputs: V, bound and work"              (outputs)
%     "X must be a real, full double matrix", "X must hold finite values"   (X; also for Y, S, W, T)
%     "Y must have as many columns as X (D), not K"                         (Y)
%     "sigma2 must be a real scalar, positive and finite"                   (sigma2)
%     "w must be a real scalar with 0 <= w < 1"                             (w)
%     "delta must be a real scalar, finite and >= 0"                        (delta)
%     "threads must be a whole number >= 1"                                 (threads)
%     "S must have a column or more"                                        (S)
%     "W must have a row for every row of S", "T must have as many columns as S"   (W, T)
%     "h must be a real scalar, positive and finite"                        (h)
%     "epsilon must be a real scalar, finite and >= 0"                      (epsilon)
%     "not enough memory for the E-step sums"                               (memory)
%     "not enough memory for the Gauss transform"                           (memory)
%     "the points are too far apart for h: their coordinates over h overflow"  (h)
%
%   See also REGISTER_POINTS, MIXTURE_ESTEP.
