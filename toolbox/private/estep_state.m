function state = estep_state(X, opts)
% What the E-steps of one registration share: the engine asked for (opts.engine), the tolerance that
% sets their accuracy (opts.tolerance), the threads they may use (opts.threads), the rows of X whose
% denominators are sampled (64 at even strides), and what "auto" learns of the Gauss transforms'
% cost: the work of their last E-step (modelled seconds on one thread) and its sigma2.
  N = size(X, 1);
  state.engine = opts.engine;
  state.tolerance = opts.tolerance;
  state.threads = opts.threads;
  state.sample = sample_rows(N, 64);
  state.gauss_seconds = NaN;
  state.gauss_sigma2 = NaN;
end
