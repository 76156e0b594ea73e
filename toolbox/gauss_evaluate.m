%GAUSS_EVALUATE  Fast Gauss transform: evaluate a model of GAUSS_EXPAND at target points.
%   v = gauss_evaluate(y, xc, A_k)
%   v = gauss_evaluate(y, xc, A_k, sigma, e)
%
%   Example:
%     x = rand(2, 1000); y = rand(2, 50);
%     [xc, A_k] = gauss_expand(x, [], 0.3, [], 30, 10);
%     v = gauss_evaluate(y, xc, A_k, 0.3, 20);
%     direct = sum(exp(-((y(1,:)' - x(1,:)).^2 + (y(2,:)' - x(2,:)).^2) / 0.3^2), 2)';
%     max(abs(v - direct)) / max(direct)   % about 1e-7
%
%   Approximates v(j) = sum over n of w(n) * exp(-|y(:,j) - x(:,n)|^2 / sigma^2) from the model
%   [xc, A_k] = gauss_expand(x, w, sigma, ...) by summing, for each target, the expansions of the
%   clusters whose centre lies close enough: a cluster with |y(:,j) - xc(:,k)|^2 / sigma^2 > e
%   contributes nothing and costs no expansion. The order p of the model is found from the height
%   pd = nchoosek(p + d - 1, d) of A_k.
%
%   Inputs (sigma and e may be omitted or given as []). y, xc and A_k are real, full double arrays;
%   sigma and e are read by their value, the first element, of any real, full numeric class (double,
%   single or an integer class):
%     y      d-by-Ny target points, one per column
%     xc     d-by-K cluster centres from GAUSS_EXPAND
%     A_k    pd-by-K coefficients from GAUSS_EXPAND, built with an order p >= 2
%     sigma  the Gaussian scale; default 1. It must be the sigma the model was built with; its
%            sign is not checked
%     e      the cut-off on the squared distance in units of sigma^2; default 10, which leaves
%            out clusters whose Gaussian factor is below exp(-10) (about 4.5e-5) and so bounds the
%            accuracy; raise it for more digits. With e = 0 only a centre that coincides with the
%            target contributes
%
%   Output:
%     v      1-by-Ny values; 0 where every cluster is cut off (or K = 0). A centre with NaN
%            coordinates (an empty cluster of GAUSS_EXPAND) is never cut off and makes every value
%            NaN.
%
%   Errors (Octave shows them after "gauss_evaluate: "):
%     "Usage : v = gauss_evaluate(y , xc , A_k, [sigma] , [e] );"   fewer than three inputs or more
%     than five
%     "one output only: v"
%     "<name> must be a real, full double array"   <name> is y, xc or A_k by position
%     "<name> must be a real, full numeric array"   <name> is sigma or e: logical, char, cell,
%     complex or sparse
%     "xc must be (d x K)"   xc has another number of rows than y
%     "A_k must be (pd , K) where pd = nchoosek(p + d - 1 , d)"   A_k has another number of columns
%     than xc; followed by " for an order p >= 2; no order gives pd = P for d = D" when no order
%     p >= 2 has pd terms (a model of order 1 or below, or an A_k of another height)
%     "y is too large: ...", "xc is too large: ...", "A_k is too large: ..."   sizes beyond the
%     32-bit counts
%
%   See also GAUSS_EXPAND.
