function bench_reg_engine (toolbox, reps)
  % bench_reg_engine (TOOLBOX, REPS): times, in Octave, the E-step sums of register_points' engine
  % (TOOLBOX/private/reg_engine) at N = M = 1e4, D = 3, every pair, on 1, 2, 4, 8 and every thread,
  % beside mixture_estep on the same sets, the calls interleaved, REPS rounds; prints the medians
  % and the ratios. What a call of the host costs is in them (the checks of the inputs, the outputs
  % made by the host). Run as
  %   octave-cli --eval "addpath('bench'); bench_reg_engine('build/toolbox', 7)"
  toolbox = make_absolute_filename (toolbox);
  addpath (toolbox);
  here = pwd ();
  cd (fullfile (toolbox, "private"));
  unwind_protect
    rand ("seed", 1);
    X = rand (10000, 3);
    Y = rand (10000, 3);
    sigma2 = 0.05; w = 0.1;
    threads = unique ([1, 2, 4, 8, reg_engine("threads")]);
    engine_s = zeros (numel (threads), reps);
    estep_s = zeros (1, reps);
    for r = 1:reps
      tic; [P1, Pt1, PX, L] = mixture_estep (X, Y, sigma2, w); estep_s(r) = toc;
      for k = 1:numel (threads)
        tic; [Q1, Qt1, QX, LQ] = reg_engine ("sums", X, Y, sigma2, w, 0, threads(k)); engine_s(k, r) = toc;
      end
    end
    printf ("N = M = 1e4, D = 3, %d rounds, load average %s\n", reps, fileread ("/proc/loadavg")(1:end - 1));
    printf ("mixture_estep: %.1f ms\n", 1000 * median (estep_s));
    for k = 1:numel (threads)
      printf ("reg_engine on %2d threads: %.1f ms, %.3fx the time of mixture_estep (%.1fx faster)\n", threads(k),
              1000 * median (engine_s(k, :)), median (engine_s(k, :)) / median (estep_s),
              median (estep_s) / median (engine_s(k, :)));
    end
    printf ("largest differences: P1 %.2g, Pt1 %.2g, PX %.2g (of the largest element), L %.2g (of |L|)\n",
            max (abs (P1 - Q1)) / max (abs (P1)), max (abs (Pt1 - Qt1)), max (abs (PX(:) - QX(:))) / max (abs (PX(:))),
            abs (L - LQ) / abs (L));
  unwind_protect_cleanup
    cd (here);
  end_unwind_protect
end
