function [P1, Pt1, PX, L, den] = estep_cut(X, Y, sigma2, w, delta, tau, sure, costs, N_all, base)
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
%   base, if given, is a cut_plan over all the rows X that the first pass uses when it reaches as
%   far as its largest group needs (cut_groups); otherwise each pass makes its own.
  [N, D] = size(X);
  M = size(Y, 1);
  if nargin < 10
    base = [];
  end
  [u, floor_tau] = cut_parameters(w, sigma2, D, M, N_all, delta);
  P1 = zeros(M, 1);
  PX = zeros(M, D);
  Pt1 = zeros(N, 1);
  L = 0;
  [tau, known] = cut_expected(tau, sure, w, floor_tau);
  for pass = 1:2
    [rows, group, labels, least, main] = cut_groups(tau, known);
    failed = zeros(0, 1);
    found = zeros(0, 1);
    % Two block plans serve every group: one for the reach of the largest group, which also serves
    % the groups of smaller reach, and one for the few rows of the groups of larger reach, at the
    % largest of theirs (plan_rows narrows a plan to a group).
    reach = cut_reach(sigma2, delta * least / M);
    main_reach = reach(main);
    if pass == 1 && ~isempty(base) && base.reach >= main_reach
      main_rows = (1:N)';   % the plan given is over all rows
    else
      main_rows = rows(ismember(group, labels(reach <= main_reach)));
      base = cut_plan(X(main_rows, :), Y, main_reach, costs);
    end
    position = zeros(N, 1);
    position(main_rows) = 1:numel(main_rows);
    beyond = reach > base.reach;
    if any(beyond)
      rest_rows = rows(ismember(group, labels(beyond)));
      rest = cut_plan(X(rest_rows, :), Y, max(reach(beyond)), costs);
      rest_position = zeros(N, 1);
      rest_position(rest_rows) = 1:numel(rest_rows);
    end
    for k = 1:numel(labels)
      members = rows(group == labels(k));
      cutoff = delta * least(k) / M;
      tau_fail = least(k) * ~known(members(1));
      if beyond(k)
        plan = plan_rows(rest, rest_position(members), numel(rest_rows));
      else
        plan = plan_rows(base, position(members), numel(main_rows));
      end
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
