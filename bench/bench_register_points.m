function bench_register_points (part, work)
  % bench_register_points (PART, WORK) times register_points in Octave, one part at a time (each
  % in an Octave of its own, so that the peak memory of one part says nothing of another); run
  % through bench_register_points.sh, which runs them all and the numpy baseline. WORK is a folder
  % for the point sets handed to Python. PART is one of:
  %   "overhead"  rigid, D = 3, N = M = 10000, engine "direct": the total time against iterations
  %               times one mixture_estep call on the same sizes (the E-step alone), the calls
  %               timed where the registration makes them
  %   "numpy"     rigid, D = 3, N = M = 5000: register_points ("auto", the median of three runs,
  %               and "direct"), then the numpy baseline (the full M-by-N posterior every
  %               iteration) for the same number of iterations, and the results against each other
  %   "targets"   rigid, D = 3, N = M = 1e4, 3e4 and 1e5, default options: the whole registration's
  %               time, against one mixture_estep call on the same sets (1e4, 3e4), and how far T
  %               lies from the truth
  %   "nonrigid"  nonrigid, default options, N = M = 1e5: time, rank and peak memory
  %   "threads"   rigid, N = M = 3e4: on 1, 2, 4, 8 threads and every core, the same T
  %   "starts"    rigid, a bunny-like scan of 1e4 points turned 150 degrees: 24 starts against one
  %   "accelerate" plain EM against the extrapolated default on a set of rigid, affine and nonrigid
  %               problems (a scan turned 30 to 70 degrees, with clutter or a missing part): E-steps
  %               and time
  %   "agreement" rigid, D = 3, N = M = 20000: "auto" against "direct" in full, and how far the
  %               direct result lies from its own limit (tolerance 1e-12)
  %   "lowrank"   nonrigid, rank 100, D = 3, N = M = 20000 (the moving points turned by 10 degrees
  %               only, and bent): the time per iteration against one exact E-step, and the peak
  %               memory of the process against one M-by-M array
  % The point sets, of N = M points each, come from a 3-D figure of random points (a shell, an arm
  % and a box): the fixed points 81 % of it and 10 % outliers, the moving points a noisy copy of
  % another 90 % of it turned by 40 degrees, scaled and shifted. The overhead and numpy parts
  % register once first (not timed), so that no time goes to reading the M-files.
  switch part
    case "overhead"
      [X, Y] = figure_points (10000);
      register_points (X(1:2000, :), Y(1:2000, :), "engine", "direct");
      [~, ~, info] = register_points (X, Y, "engine", "direct");
      % The time of an exact E-step depends on sigma2 (the C library's exponential is slower where
      % it underflows): the registration's own E-steps, timed by the profiler in a second run.
      profile clear;
      profile on;
      register_points (X, Y, "engine", "direct");
      profile off;
      calls = profile ("info").FunctionTable;
      calls = calls(strcmp ({calls.FunctionName}, "mixture_estep"));
      estep = calls.TotalTime / calls.NumCalls;
      wide = median_seconds (@() mixture_estep (X, Y, info.history.sigma2(1), 0.1), 3);
      narrow = median_seconds (@() mixture_estep (X, Y, info.history.sigma2(end), 0.1), 3);
      printf ("rigid, N = %d, M = %d, direct: %d iterations in %.2f s; its E-steps %.3f s each\n",
              rows (X), rows (Y), info.iterations, info.seconds, estep);
      printf ("  (one mixture_estep alone: %.3f s at the first sigma2, %.3f s at the last)\n", wide, narrow);
      printf ("  total / (iterations x one of its E-steps) = %.3f\n", info.seconds / (info.iterations * estep));
    case "numpy"
      [X, Y] = figure_points (5000);
      register_points (X, Y);
      % auto takes a few seconds, in which the machine's load moves: the median of three runs.
      runs = cell (1, 3);
      for k = 1:3
        [Ta, ~, runs{k}] = register_points (X, Y);
      end
      [~, k] = sort (cellfun (@(r) r.seconds, runs));
      auto = runs{k(2)};
      [Td, ~, direct] = register_points (X, Y, "engine", "direct");
      points = fullfile (work, "points.bin");
      f = fopen (points, "w");
      fwrite (f, [rows(X), rows(Y), columns(X), reshape(X', 1, []), reshape(Y', 1, [])], "double", 0, "ieee-le");
      fclose (f);
      result = fullfile (work, "numpy.txt");
      here = fileparts (mfilename ("fullpath"));
      status = system (sprintf ("/usr/bin/python3 '%s' '%s' %d 0.1 '%s'",
                                fullfile (here, "bench_register_points_numpy.py"), points,
                                direct.iterations, result));
      if (status != 0)
        error ("bench_register_points: the numpy baseline failed");
      end
      numpy = load (result);
      R = reshape (numpy(3:11), 3, 3)';
      printf ("rigid, N = %d, M = %d: register_points auto %.2f s (%d iterations, %s), direct %.2f s (%d)\n",
              rows (X), rows (Y), auto.seconds, auto.iterations, auto.engine, direct.seconds, direct.iterations);
      printf ("  numpy, the full posterior, %d iterations: %.2f s: %.1fx the time of direct, %.1fx of auto\n",
              direct.iterations, numpy(1), numpy(1) / direct.seconds, numpy(1) / auto.seconds);
      printf ("  numpy against direct: scale %.2g, rotation %.2g, translation %.2g apart; auto against direct: %.2g\n",
              abs (numpy(2) - Td.s), norm (R - Td.R', "fro"), norm (numpy(12:14) - Td.t),
              max (abs ([Ta.s; Ta.R(:); Ta.t] - [Td.s; Td.R(:); Td.t])));
    case "agreement"
      [X, Y] = figure_points (20000);
      [Ta, YTa, auto] = register_points (X, Y);
      [Td, YTd, direct] = register_points (X, Y, "engine", "direct");
      [~, YTl] = register_points (X, Y, "engine", "direct", "tolerance", 1e-12, "maxIterations", 1000);
      printf ("N = %d, M = %d: auto %.1f s (%d iterations), direct %.1f s (%d)\n", rows (X), rows (Y),
              auto.seconds, auto.iterations, direct.seconds, direct.iterations);
      printf ("  the results %.2g apart (largest coordinate difference); direct is %.2g from its own limit\n",
              max (abs (YTa(:) - YTd(:))), max (abs (YTd(:) - YTl(:))));
    case "lowrank"
      [X, Y] = figure_points (20000, 10);
      Y = Y + 0.05 * [sin(2 * Y(:, 2)), cos(2 * Y(:, 3)), sin(2 * Y(:, 1))];   % and a smooth bend
      before = peak_memory ();
      [~, ~, setup] = register_points (X, Y, "method", "nonrigid", "rank", 100, "maxIterations", 0);
      [~, ~, info] = register_points (X, Y, "method", "nonrigid", "rank", 100);
      peak = peak_memory ();
      estep = median_seconds (@() mixture_estep (X, Y, 0.1, 0.1), 3);
      per_iteration = (info.seconds - setup.seconds) / info.iterations;
      printf ("nonrigid rank 100, N = %d, M = %d: %d iterations in %.1f s, of which %.1f s the kernel's eigenvectors and the result\n",
              rows (X), rows (Y), info.iterations, info.seconds, setup.seconds);
      printf ("  %.2f s per iteration (%s); one exact E-step %.2f s: %.2fx\n", per_iteration,
              info.engine, estep, per_iteration / estep);
      printf ("  peak memory %.0f MB (%.0f MB before the registrations); one M-by-M array %.0f MB\n",
              peak / 2^20, before / 2^20, rows (Y) ^ 2 * 8 / 2^20);
    case "targets"
      % A whole default rigid registration against one exact single-threaded E-step (mixture_estep
      % on the same sets, timed in the same run), at 1e4 and 3e4 points; then at 1e5 alone.
      for n = [10000, 30000, 100000]
        [X, Y] = figure_points (n);
        [T, ~, info] = register_points (X, Y);
        right = recovered (T);
        line = sprintf ("rigid, N = M = %d, nproc %d: %.2f s, %d E-steps (%s), %s; s %.4f, rotation %.3f degrees, t %.4f off",
                        n, nproc (), info.seconds, info.iterations, info.engine, info.stop, right{:});
        if (n < 100000)
          estep = median_seconds (@() mixture_estep (X, Y, info.history.sigma2(1), 0.1), 3);
          line = sprintf ("%s; one mixture_estep %.2f s: the registration took %.2f of them", line, estep,
                          info.seconds / estep);
        end
        printf ("%s\n", line);
      end
    case "nonrigid"
      % A default nonrigid registration of 1e5 points: time, rank and peak memory.
      [X, Y] = figure_points (100000, 10);
      Y = Y + 0.05 * [sin(2 * Y(:, 2)), cos(2 * Y(:, 3)), sin(2 * Y(:, 1))];   % and a smooth bend
      before = peak_memory ();
      [~, ~, info] = register_points (X, Y, "method", "nonrigid");
      printf ("nonrigid, N = M = %d, nproc %d: %.1f s, rank %d, %d E-steps (%s), %s; peak memory %.0f MB (%.0f MB before)\n",
              rows (X), nproc (), info.seconds, info.rank, info.iterations, info.engine, info.stop,
              peak_memory () / 2^20, before / 2^20);
    case "threads"
      % A rigid registration of 3e4 points on 1 thread to every core: the same result, faster.
      [X, Y] = figure_points (30000);
      counts = unique ([1, 2, 4, 8, nproc()]);
      seconds = zeros (size (counts));
      for i = 1:numel (counts)
        [T, ~, info] = register_points (X, Y, "threads", counts(i));
        seconds(i) = info.seconds;
        if (i == 1)
          first = T;
        end
        printf ("threads %2d: %.2f s (%.2fx the time of one), the same T: %d\n", counts(i), seconds(i),
                seconds(i) / seconds(1), isequal (T, first));
      end
    case "starts"
      % 24 starting rotations against a single start, on a bunny-like scan of 1e4 points turned 150
      % degrees.
      P = bunny_scan (12000, 3);
      rand ("seed", 9); randn ("seed", 9);
      R0 = axis_rotation ([0.3; -1; 0.6], 150);
      X = P(1:10000, :);
      Y = (P(2001:12000, :) - [0.2, 0.1, -0.1]) * R0 / 0.9 + 0.01 * randn (10000, 3);
      [T1, ~, single] = register_points (X, Y);
      [T24, ~, many] = register_points (X, Y, "starts", 24);
      angle = @(T) acosd (min (1, (trace (T.R * R0) - 1) / 2));
      printf ("starts, N = M = 10000, nproc %d: one start %.2f s (%.1f degrees off, ratio %.2f); 24 starts %.2f s (%.2f degrees off, ratio %.2f): %.2fx the time\n",
              nproc (), single.seconds, angle (T1), single.fit.ratio, many.seconds, angle (T24),
              many.fit.ratio, many.seconds / single.seconds);
    case "accelerate"
      % E-steps and time of plain EM against the extrapolated default, on a set of problems.
      problems = problem_set ();
      plain = zeros (numel (problems), 2);
      fast = zeros (numel (problems), 2);
      for i = 1:numel (problems)
        [name, X, Y, options] = problems{i}{:};
        [~, YTp, ip] = register_points (X, Y, options{:}, "accelerate", false);
        [~, YTa, ia] = register_points (X, Y, options{:});
        plain(i, :) = [ip.iterations, ip.seconds];
        fast(i, :) = [ia.iterations, ia.seconds];
        printf ("%-34s plain %4d E-steps %6.2f s (%s) | accelerated %4d %6.2f s (%s): %.2fx fewer; results %.1e apart\n",
                name, ip.iterations, ip.seconds, ip.stop, ia.iterations, ia.seconds, ia.stop,
                ip.iterations / ia.iterations, max (abs (YTp(:) - YTa(:))) / sqrt (mean (sum ((X - mean (X)) .^ 2, 2))));
      end
      ratio = plain(:, 1) ./ fast(:, 1);
      slow = plain(:, 1) > 150;
      printf ("E-steps, plain over accelerated: median %.2fx; on the %d problems plain EM needs more than 150 for: median %.2fx, least %.2fx; least of all %.2fx\n",
              median (ratio), sum (slow), median (ratio(slow)), min (ratio(slow)), min (ratio));
      printf ("time, plain over accelerated: median %.2fx\n", median (plain(:, 2) ./ fast(:, 2)));
    otherwise
      error ("bench_register_points: unknown part \"%s\"", part);
  end
end

% The problems of the acceleration part: a bunny-like scan (bunny_scan) turned 30 to 70 degrees, with 30 %
% clutter among the fixed points (its variance then absorbs the clutter, and EM creeps) or the
% bottom of the moving scan missing; rigid, affine and nonrigid.
function problems = problem_set ()
  problems = {};
  angles = [30, 40, 50, 60, 70, 45, 55, 65];
  for i = 1:numel (angles)
    P = bunny_scan (1500, i);
    rand ("seed", 100 + i); randn ("seed", 100 + i);
    R0 = axis_rotation (randn (3, 1), angles(i));
    B = R0 * (1 + 0.2 * (rand - 0.5));
    kind = "rigid";
    if (i > 6)
      B = R0 * (eye (3) + 0.15 * randn (3));
      kind = "affine";
    end
    if (mod (i, 2) == 0)
      X = [P(1:1000, :); (rand (430, 3) - 0.5) .* [3, 2.4, 2]];
      Yt = P(501:1500, :);
      what = "clutter";
    else
      X = P(1:1200, :);
      Yt = P(300:end, :);
      Yt = Yt(Yt(:, 3) > -0.35, :);
      what = "missing part";
    end
    Y = (Yt - [0.2, -0.1, 0.3]) / B' + 0.01 * randn (rows (Yt), 3);
    problems{end + 1} = {sprintf("%s, %d degrees, %s", kind, angles(i), what), X, Y, {"method", kind}};
  end
  for i = 1:4
    P = bunny_scan (800, 20 + i);
    randn ("seed", 300 + i);
    R0 = axis_rotation (randn (3, 1), 5 + 5 * i);
    bend = @(Q) Q + 0.1 * [sin(2 * Q(:, 2)), cos(1.5 * Q(:, 3)), sin(1.7 * Q(:, 1))];
    X = P;
    what = "missing part";
    if (mod (i, 2) == 0)
      X = [X; (rand (240, 3) - 0.5) .* [3, 2.4, 2]];
      what = "clutter, missing part";
    end
    Yt = P(P(:, 3) > -0.4, :);
    Y = bend (Yt) * R0 + 0.005 * randn (rows (Yt), 3);
    problems{end + 1} = {sprintf("nonrigid, bent, %d degrees, %s", 5 + 5 * i, what), X, Y, {"method", "nonrigid"}};
  end
end

% How far a rigid T of figure_points' sets lies from the truth: its scale, the angle of its
% rotation from the truth's, and the distance of its translation.
function right = recovered (T)
  R0 = axis_rotation ([1; 2; -1], 40);
  angle = acosd (min (1, (trace (T.R * R0) - 1) / 2));
  right = {T.s, angle, norm(T.t - [0.4; -0.25; 0.6])};
end

function R = axis_rotation (a, degrees)
  a = a / norm (a);
  K = [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0];
  R = eye (3) + sind (degrees) * K + (1 - cosd (degrees)) * K * K;
end

function [X, Y] = figure_points (n, angle)
  if nargin < 2
    angle = 40;
  end
  rand ("seed", 5); randn ("seed", 5);
  total = round (n / 0.9);
  nb = round (0.6 * total); na = round (0.22 * total); nx = total - nb - na;
  u = randn (nb, 3);
  body = (u ./ sqrt (sum (u .^ 2, 2))) .* [1, 0.6, 0.4];
  arm = [1 + 0.8 * rand(na, 1), 0.08 * randn(na, 1), 0.3 + 0.08 * randn(na, 1)];
  box = [-0.2 + 0.3 * rand(nx, 1), 0.5 + 0.3 * rand(nx, 1), -0.6 + 0.2 * rand(nx, 1)];
  shape = [body; arm; box];
  outliers = round (0.1 * n);
  X = [shape(sort (randperm (total, n - outliers)), :); 3 * rand(outliers, 3) - 1.5];
  a = [1; 2; -1] / norm ([1; 2; -1]);
  K = [0, -a(3), a(2); a(3), 0, -a(1); -a(2), a(1), 0];
  R0 = eye (3) + sind (angle) * K + (1 - cosd (angle)) * K * K;
  keep = sort (randperm (total, n))';
  Y = (shape(keep, :) - [0.4, -0.25, 0.6]) * R0 / 1.3 + 0.01 * randn (n, 3);
end

function s = median_seconds (f, repetitions)
  t = zeros (1, repetitions);
  for r = 1:repetitions
    start = tic;
    f ();
    t(r) = toc (start);
  end
  s = median (t);
end

% The peak resident memory of this process so far (VmHWM), in bytes.
function bytes = peak_memory ()
  status = fileread ("/proc/self/status");
  bytes = 1024 * str2double (regexp (status, "VmHWM:\\s*(\\d+)", "tokens", "once"){1});
end
