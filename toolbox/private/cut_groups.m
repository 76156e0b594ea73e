function [rows, group, main_least] = cut_groups(tau, known)
% The groups the cut engine sums together: the rows with tau > 0, by expected denominator within a
% factor of 16, each summed with the cut-off of its least; a group of few rows joins the one below
% it (a smaller cut-off costs those rows little, a block plan of its own more). The rows whose tau
% holds (known) apart from the others. main_least is the least tau of the largest group.
  rows = find(tau > 0);
  level = floor(log(tau(rows) / min(tau(rows))) / log(16));
  levels = unique(level);
  for k = numel(levels):-1:2
    if sum(level == levels(k)) < max(64, numel(rows) / 20)
      level(level == levels(k)) = levels(k - 1);
    end
  end
  group = 2 * level + known(rows);
  main_least = [];
  if ~isempty(rows)
    labels = unique(group);
    [~, largest] = max(sum(group == labels', 1));
    main_least = min(tau(rows(group == labels(largest))));
  end
end
