function em_report(run, opts, limits)
% Why the registration stopped, on the screen with verbose, and as the warning
% quor:register_points:notConverged when it stopped before converging.
  moved = sprintf('the moving points moved %.3g of the fixed set''s spread in the last step', run.moved);
  if isfinite(run.remaining)
    moved = sprintf('%s (%.3g expected to follow)', moved, run.remaining);
  end
  switch run.stop
    case 'converged'
      reason = sprintf('converged after %d iterations', run.iterations);
    case 'variance floor'
      reason = sprintf('sigma2 reached its floor after %d iterations (%.3g): an exact fit', ...
                       run.iterations, limits.floor * limits.units);
    case 'maxIterations'
      reason = sprintf('stopped at maxIterations = %d before converging: %s', opts.maxIterations, moved);
    case 'no match'
      reason = sprintf(['no moving point explains any fixed point at sigma2 = %.3g (iteration %d): ' ...
                        'the sets are too far apart for that variance; the transformation is ' ...
                        'the last one fitted'], run.theta.sigma2 * limits.units, run.iterations);
    case 'not finite'
      reason = sprintf(['the E-step of iteration %d gave a likelihood that is not finite; the ' ...
                        'transformation is the last one with a finite one'], run.iterations);
  end
  if opts.verbose
    fprintf('register_points: %s\n', reason);
  end
  if ~run.converged && opts.maxIterations > 0
    warning('quor:register_points:notConverged', 'register_points: %s', reason);
  end
end
