function c = engine_costs(D)
% Seconds per unit of work of the E-step engines, measured with the toolbox's plug-ins in Octave on
% the machine the toolbox was tuned on (x86-64). Only their ratios matter: "auto" compares modelled
% costs.
  c.direct_pair = (7.0 + 0.6 * D) * 1e-9;     % mixture_estep, per pair of points
  c.direct_underflow = 11e-9;                % and more per pair whose exponential underflows
  c.cut_pair = (1.0 + 0.25 * D) * 1e-9;       % mixture_estep_cut, per pair tested
  c.cut_kept = (9.0 + 0.4 * D) * 1e-9;        % and more per pair kept (its exponential)
  c.plan = 20e-3;                             % an approximate engine's planning, each E-step
  c.block = 100e-6;                           % one block of the cut engine: the call and its indexing
  c.fgt_call = 20e-6;                         % one gauss_expand call on a cluster
  c.fgt_expand_point = 50e-9;                 % per source point (its exponential)
  c.fgt_expand_term = 1.3e-9;                 % per source point and expansion term
  c.fgt_evaluate_near = 30e-9;                % per target and near cluster (its exponential)
  c.fgt_evaluate_term = [0.65e-9, 1.3e-9];   % per target, near cluster and expansion term, for
                                              % up to 400 terms and beyond (out of the L1 cache)
  c.fgt_distance = 1.0e-9;                    % per target, cluster and coordinate
end
