function state = estep_state(X, opts)
% What the E-steps of one registration share: the engine asked for (opts.engine), the tolerance that
% sets their accuracy (opts.tolerance), the threads they may use (opts.threads), the cost model, the rows of X whose denominators are sampled, and the clusterings of X
% that the Gauss transform has made (X does not move).
  [N, D] = size(X);
  state.engine = opts.engine;
  state.tolerance = opts.tolerance;
  state.threads = opts.threads;
  state.costs = engine_costs(D);
  state.sample = unique(round(linspace(1, N, min(N, 64))))';
  state.x_grids = struct('j', zeros(1, 0), 'grids', {{}});
  state.fgt_hopeless = 0;   % "auto" plans no Gauss transform at or below this sigma2
  state.fgt_failed = 0.1;   % the share of rows the last Gauss transform left to the cut engine
  state.cut_cell = [];   % the cell size of the cut engine's last block plan ([] for none)
  state.cut_plan = [];   % that plan, made for the moving points cut_plan_Y
  state.cut_plan_Y = [];
  state.den = [];   % the denominators the last E-step found (estep_cut), [] when unknown
end
