function [P1, Pt1, PX, L, den] = estep_cut(X, Y, sigma2, w, delta, tau, sure, costs, N_all)
% The cut-off E-step of the rows X of a problem with N_all fixed points: MIXTURE_ESTEP_CUT on
% blocks of X (blocked_cut), with cut-offs that change no denominator by more than the relative
% accuracy delta. A dropped pair weighs less than the cut-off, so a row loses at most cutoff * M of
% a denominator that is at least tau when cutoff = delta * tau / M. Rows with larger denominators
% take larger cut-offs and so fewer pairs.
%   tau (N-by-1) is what each row's denominator is expected to be at least. Rows whose tau is
%   within a factor of 16 are summed together, with the cut-off of the least. Unless sure is true
%   (tau known to hold), a block with a row below its tau is summed again, its rows then with the
%   denominators that pass found for them: lower bounds of the true ones, since only mass was
%   dropped.
%   Every row has den >= u, the outlier term, when w > 0: tau is at least u. With w = 0 the
%   kernel's substitute weight 1e-8 adds an outlier term u8, which moves a denominator by at most
%   delta when it is at least u8/delta: rows below that are summed exactly (ESTEP_EXACT, w = 0).
% den (N-by-1) comes back as the denominators found (as the kernel has them, with u or u8).
  [N, D] = size(X);
  M = size(Y, 1);
  [u, floor_tau] = cut_parameters(w, sigma2, D, M, N_all, delta);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  Pt1 = zeros(N, 1);
  L = 0;
  % A row's tau holds when it was known, or when it is u (w > 0).
  known = (sure & tau(:) >= floor_tau) | (w > 0 & tau(:) <= floor_tau);
  tau = max(tau(:), floor_tau);
  for pass = 1:2
    rows = find(tau > 0);
    % Groups of expected denominators within a factor of 16, each with the cut-off of its least;
    % a group of few rows joins the one below it (a smaller cut-off costs those rows little, a
    % block plan of its own more). The rows whose tau holds apart from the others.
    level = floor(log(tau(rows) / min(tau(rows))) / log(16));
    levels = unique(level);
    for k = numel(levels):-1:2
      if sum(level == levels(k)) < max(64, numel(rows) / 20)
        level(level == levels(k)) = levels(k - 1);
      end
    end
    group = 2 * level + known(rows);
    failed = zeros(0, 1);
    found = zeros(0, 1);
    for g = unique(group)'
      members = rows(group == g);
      least = min(tau(members));
      cutoff = delta * least / M;
      tau_fail = least * ~known(members(1));
      plan = cut_plan(X(members, :), Y, cut_reach(sigma2, cutoff), costs);
      [p1, Pt1(members), px, l, f, fd] = blocked_cut(X(members, :), Y, sigma2, u, cutoff, plan, tau_fail);
      P1 = P1 + p1;
      PX = PX + px;
      L = L + l;
      failed = [failed; members(f)]; %#ok<AGROW>
      found = [found; fd]; %#ok<AGROW>
    end
    % The rows of failed blocks, again, with what they are now known to have.
    tau(:) = 0;
    tau(failed) = found;
    known(:) = true;
    exact = failed(found < floor_tau);
    tau(exact) = 0;
    if ~isempty(exact)
      % w = 0: exactly, with the outlier term 0 of the model.
      [p1, Pt1(exact), px, l] = estep_exact(X(exact, :), Y, sigma2, 0);
      P1 = P1 + p1;
      PX = PX + px;
      L = L + l;
    end
    if ~any(tau > 0)
      break;
    end
  end
  den = u ./ (1 - Pt1);
end
