function sub = plan_rows(plan, members, N)
% A cut_plan over the N rows of X narrowed to the rows X(members, :), in that order: each block
% keeps its members (blocks left empty go) and its candidates, which hold every moving point within
% plan.reach of them and so serve any cut-off whose reach is no larger.
  sub = plan;
  if plan.single
    return;
  end
  B = numel(plan.block_start) - 1;
  position = zeros(N, 1);
  position(members) = 1:numel(members);
  block = repelem((1:B)', diff(plan.block_start(:)));
  block = block(:);   % repelem of one block gives a row
  at = position(plan.order);
  keep = at > 0;
  counts = accumarray(block(keep), 1, [B, 1]);
  used = counts > 0;
  candidate_counts = diff(plan.candidate_start(:));
  candidate_block = repelem((1:B)', candidate_counts);
  candidate_block = candidate_block(:);
  sub.order = at(keep);
  sub.block_start = cumsum([1; counts(used)])';
  sub.candidates = plan.candidates(used(candidate_block));
  sub.candidate_start = cumsum([1; candidate_counts(used)])';
end
