function [first, u, second] = cut_parameters(w, sigma2, D, M, N, delta, den_low)
% The cut-offs of the cut engine (see estep_cut) and the outlier term it works with: first is the
% cut-off of the rows expected to have large denominators, with the denominator below which a
% block fails it; second (empty for w = 0, whose failing rows are summed exactly) the cut-off that
% holds for every row.
  if w > 0
    u = outlier_term(w, sigma2, D, M, N);
    second = struct('cutoff', delta * u / M, 'tau_fail', 0);
    if den_low > 4 * u
      first = struct('cutoff', delta * den_low / M, 'tau_fail', den_low);
    else
      first = second;
    end
  else
    u = outlier_term(1e-8, sigma2, D, M, N);
    tau = max(u / delta, den_low);
    first = struct('cutoff', delta * tau / M, 'tau_fail', tau);
    second = [];
  end
end
