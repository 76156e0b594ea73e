function [rows, group, labels, least, main] = cut_groups(tau, known)
% The groups the cut engine sums together: the rows with tau > 0, by expected denominator within a
% factor of 16, each summed with the cut-off of its least; a group of few rows joins the one below
% it (a smaller cut-off costs those rows little, a block plan of its own more). The rows whose tau
% holds (known) apart from the others. group labels each of rows; labels (a row) are the groups,
% least their least tau, and main the index of the largest among them.
  rows = find(tau > 0);
  level = floor(log(tau(rows) / min(tau(rows))) / log(16));
  levels = unique(level);
  for k = numel(levels):-1:2
    if sum(level == levels(k)) < max(64, numel(rows) / 20)
      level(level == levels(k)) = levels(k - 1);
    end
  end
  group = 2 * level + known(rows);
  labels = unique(group)';
  least = zeros(size(labels));
  for k = 1:numel(labels)
    least(k) = min(tau(rows(group == labels(k))));
  end
  [~, main] = max(sum(group == labels, 1));
end
