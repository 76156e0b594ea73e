function [P1, Pt1, PX, L, low] = estep_cut(X, Y, sigma2, w, delta, den_low, costs, N_all, low, plan)
% The cut-off E-step of the rows X of a problem with N_all fixed points: MIXTURE_ESTEP_CUT on
% blocks of X (blocked_cut), with cut-offs that change no denominator by more than the relative
% accuracy delta. A dropped pair weighs less than the cut-off, so a row loses at most cutoff * M of
% a denominator that is at least tau when cutoff = delta * tau / M:
%   w > 0: tau = u, the outlier term, holds for every row. Most rows have far larger denominators:
%          they are first summed with tau = den_low (a low sampled denominator), with the wider
%          cut-off that allows; the rows expected below it (low, from the last E-step) and those
%          of any block found below it are then summed with tau = u.
%   w = 0: the kernel's substitute weight 1e-8 adds an outlier term u8, which moves a
%          denominator by at most delta when it is at least u8/delta; tau is that or den_low, and
%          the rows of a block with a row below tau, and the rows of low, are summed exactly.
% low (logical, N-by-1, or []) comes back as the rows whose denominators lie below 1.25 * den_low,
% for the next E-step. plan, when given, is the block plan of the rows not in low for the first
% cut-off.
  [N, D] = size(X);
  M = size(Y, 1);
  if nargin < 9 || isempty(low)
    low = false(N, 1);
  end
  [first, u, second] = cut_parameters(w, sigma2, D, M, N_all, delta, den_low);
  rows = find(~low);
  if nargin < 10 || isempty(plan)
    plan = cut_plan(X(rows, :), Y, cut_reach(sigma2, first.cutoff), costs);
  end
  [P1, Pt1r, PX, L, failed] = blocked_cut(X(rows, :), Y, sigma2, u, first.cutoff, plan, first.tau_fail);
  Pt1 = zeros(N, 1);
  Pt1(rows) = Pt1r;
  rest = [find(low); rows(failed)];
  if ~isempty(rest)
    if isempty(second)
      % w = 0: exactly, with the outlier term 0 of the model.
      [p1, Pt1(rest), px, l] = estep_exact(X(rest, :), Y, sigma2, 0);
    else
      rest_plan = cut_plan(X(rest, :), Y, cut_reach(sigma2, second.cutoff), costs);
      [p1, Pt1(rest), px, l] = blocked_cut(X(rest, :), Y, sigma2, u, second.cutoff, rest_plan, 0);
    end
    P1 = P1 + p1;
    PX = PX + px;
    L = L + l;
  end
  low = (1 - Pt1) * (1.25 * den_low) > u;
end
