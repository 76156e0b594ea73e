% reg_engine, the compiled engine private to register_points (called from its folder, as its
% M-code does): the sums against mixture_estep, the same bits for any number of threads, the delta
% path, a row far from every moving point, the Gauss transform within its bound, and every refused
% call with its identifier and message.

here = pwd ();
cd (fullfile (fileparts (which ("register_points")), "private"));
unwind_protect
  rand ("seed", 41);
  X = rand (700, 3);
  Y = 0.9 * rand (500, 3) + 0.05;
  [N, D] = size (X); M = rows (Y);

  % Every pair: mixture_estep's sums within the stated accuracy, and log den.
  for w = [0.1, 0]
    [P1, Pt1, PX, L, logden, pairs] = reg_engine ("sums", X, Y, 0.01, w, 0, 3);
    [Q1, Qt1, QX, LQ] = mixture_estep (X, Y, 0.01, w);
    label = sprintf ("w = %g", w);
    expect_equal (size (P1), [M 1], [label ": P1 is M-by-1"]);
    expect_equal (size (PX), [M D], [label ": PX is M-by-D"]);
    expect_equal (size (logden), [N 1], [label ": logden is N-by-1"]);
    expect_near (P1, Q1, 1e-13 * max (abs (Q1)), [label ": P1 of mixture_estep"]);
    expect_near (Pt1, Qt1, 1e-13, [label ": Pt1 of mixture_estep"]);
    expect_near (PX, QX, 1e-13 * max (abs (QX(:))), [label ": PX of mixture_estep"]);
    expect_near (L, LQ, 1e-13 * abs (LQ), [label ": L of mixture_estep"]);
    d2 = sum (X .^ 2, 2) + sum (Y .^ 2, 2)' - 2 * X * Y';
    u = (2 * pi * 0.01) ^ (D / 2) * w / (1 - w) * M / N;
    expect_near (logden, log (sum (exp (-d2 / 0.02), 2) + u), 1e-12, [label ": log den"]);
    expect_equal (pairs, N * M, [label ": every pair"]);
  end

  % The same bits on 1, 2 and 7 threads, with and without delta.
  for delta = [0, 1e-6]
    [A{1:6}] = reg_engine ("sums", X, Y, 0.002, 0.1, delta, 1);
    for threads = [2, 7]
      [B{1:6}] = reg_engine ("sums", X, Y, 0.002, 0.1, delta, threads);
      expect_true (isequal (A, B), sprintf ("delta = %g: the same bits on %d threads as on 1", delta, threads));
    end
  end

  % delta > 0: fewer pairs, every log den within delta of the exact one, sum(P1) = sum(Pt1).
  [P1, Pt1, PX, L, logden, pairs] = reg_engine ("sums", X, Y, 0.0005, 0.1, 1e-6, 4);
  [~, ~, ~, ~, exact] = reg_engine ("sums", X, Y, 0.0005, 0.1, 0, 4);
  expect_true (pairs < N * M / 4, "delta: most pairs dropped");
  expect_true (all (logden <= exact + 1e-13 & logden >= exact + log1p (-1e-6) - 1e-13),
               "delta: every denominator within delta of the exact one");
  expect_near (sum (P1), sum (Pt1), 1e-12 * sum (Pt1), "delta: sum(P1) = sum(Pt1)");

  % A row far from every moving point: to its nearest moving point without outliers, to the
  % outlier with them; L finite.
  Xf = [X(1:10, :); 50, 50, 50];
  [P1, Pt1, PX, L, logden] = reg_engine ("sums", Xf, Y, 0.001, 0, 0, 2);
  [~, nearest] = min (sum ((Y - [50, 50, 50]) .^ 2, 2));
  [P0] = reg_engine ("sums", Xf(1:10, :), Y, 0.001, 0, 0, 2);
  expect_near (P1(nearest) - P0(nearest), 1, 1e-12, "w = 0: the far row goes to its nearest point");
  expect_true (isfinite (L) && all (isfinite (logden)) && Pt1(end) == 1, "w = 0: finite L and log den");
  [~, Pt1, ~, L] = reg_engine ("sums", Xf, Y, 0.001, 0.1, 0, 2);
  expect_true (Pt1(end) == 0 && isfinite (L), "w > 0: the outlier takes the far row");

  % The Gauss transform of several weight columns, signed: within its proven bound of the direct
  % sum, the same bits on any number of threads.
  W = [ones(M, 1), Y - 0.5];
  direct = exp (-(sum (X .^ 2, 2) + sum (Y .^ 2, 2)' - 2 * X * Y') / 0.3 ^ 2) * W;
  for epsilon = [1e-4, 1e-9, 0]
    [V, bound, work] = reg_engine ("gauss", Y, W, X, 0.3, epsilon, 3);
    label = sprintf ("gauss, epsilon %g", epsilon);
    expect_true (bound <= max (epsilon, 1e-300) && all (all (abs (V - direct) <= bound * sum (abs (W)) + 1e-12)),
                 [label ": within its bound of the direct sum"]);
    expect_true (numel (work) == 2 && all (work >= 0), [label ": its work"]);
    expect_equal (reg_engine ("gauss", Y, W, X, 0.3, epsilon, 1), V, [label ": the same bits on 1 thread as on 3"]);
  end

  n = reg_engine ("threads");
  expect_true (isscalar (n) && n >= 1 && n == round (n), "threads: a whole number of threads");

  % The refused calls: identifier and message (Octave puts the function's name in front).
  good = {X, Y, 0.01, 0.1, 0, 2};
  with = @(i, v) [good(1:i - 1), {v}, good(i + 1:end)];
  sums_usage = "usage: [P1, Pt1, PX, L, logden, pairs] = reg_engine('sums', X, Y, sigma2, w, delta, threads)";
  gauss_usage = "usage: [V, bound, work] = reg_engine('gauss', S, W, T, h, epsilon, threads)";
  gw = {Y, W, X, 0.3, 1e-6, 2};
  gwith = @(i, v) [{"gauss"}, gw(1:i - 1), {v}, gw(i + 1:end)];
  bad = {
    {},                                  0, "command", "the first argument must be a command: 'sums', 'gauss' or 'threads'"
    {1},                                 0, "command", "the first argument must be a command: 'sums', 'gauss' or 'threads'"
    {{"sums"}},                          0, "command", "the first argument must be a command: 'sums', 'gauss' or 'threads'"
    {"estep"},                           0, "command", "unknown command 'estep'; the commands are 'sums', 'gauss' and 'threads'"
    {"threads", 1},                      0, "usage", "usage: n = reg_engine('threads')"
    {"threads"},                         2, "usage", "usage: n = reg_engine('threads')"
    {"sums", X, Y, 0.01, 0.1, 0},        0, "usage", sums_usage
    [{"sums"}, good, {1}],               0, "usage", sums_usage
    [{"sums"}, good],                    7, "outputs", "'sums' gives at most six outputs: P1, Pt1, PX, L, logden and pairs"
    [{"sums"}, with(1, single (X))],     0, "X", "X must be a real, full double matrix"
    [{"sums"}, with(1, X + 1i)],         0, "X", "X must be a real, full double matrix"
    [{"sums"}, with(1, sparse (X))],     0, "X", "X must be a real, full double matrix"
    [{"sums"}, with(1, ones (2, 3, 2))], 0, "X", "X must be a real, full double matrix"
    [{"sums"}, with(1, [X; NaN 0 0])],   0, "X", "X must hold finite values"
    [{"sums"}, with(2, {Y})],            0, "Y", "Y must be a real, full double matrix"
    [{"sums"}, with(2, [Y; 0 Inf 0])],   0, "Y", "Y must hold finite values"
    [{"sums"}, with(2, Y(:, 1:2))],      0, "Y", "Y must have as many columns as X (3), not 2"
    [{"sums"}, with(3, 0)],              0, "sigma2", "sigma2 must be a real scalar, positive and finite"
    [{"sums"}, with(3, Inf)],            0, "sigma2", "sigma2 must be a real scalar, positive and finite"
    [{"sums"}, with(3, [1 2])],          0, "sigma2", "sigma2 must be a real scalar, positive and finite"
    [{"sums"}, with(3, "a")],            0, "sigma2", "sigma2 must be a real scalar, positive and finite"
    [{"sums"}, with(4, 1)],              0, "w", "w must be a real scalar with 0 <= w < 1"
    [{"sums"}, with(4, -0.1)],           0, "w", "w must be a real scalar with 0 <= w < 1"
    [{"sums"}, with(4, NaN)],            0, "w", "w must be a real scalar with 0 <= w < 1"
    [{"sums"}, with(5, -1)],             0, "delta", "delta must be a real scalar, finite and >= 0"
    [{"sums"}, with(5, Inf)],            0, "delta", "delta must be a real scalar, finite and >= 0"
    [{"sums"}, with(6, 0)],              0, "threads", "threads must be a whole number >= 1"
    [{"sums"}, with(6, 2.5)],            0, "threads", "threads must be a whole number >= 1"
    [{"sums"}, with(6, [])],             0, "threads", "threads must be a whole number >= 1"
    [{"gauss"}, gw(1:5)],                0, "usage", gauss_usage
    [{"gauss"}, gw],                     4, "outputs", "'gauss' gives at most three outputs: V, bound and work"
    gwith(1, single (Y)),                0, "S", "S must be a real, full double matrix"
    gwith(2, W(1:end - 1, :)),           0, "W", "W must have a row for every row of S"
    gwith(3, X(:, 1:2)),                 0, "T", "T must have as many columns as S"
    gwith(4, 0),                         0, "h", "h must be a real scalar, positive and finite"
    gwith(5, -1),                        0, "epsilon", "epsilon must be a real scalar, finite and >= 0"
    gwith(6, 0.5),                       0, "threads", "threads must be a whole number >= 1"
  };
  for i = 1:rows (bad)
    [args, nout, name, message] = bad{i, :};
    try
      quor_call (@() reg_engine (args{:}), nout);
      got = {"(no error)", ""};
    catch err
      got = {err.identifier, err.message};
    end
    expect_equal (got, {["quor:reg_engine:" name], ["reg_engine: " message]}, sprintf ("error: %s", message));
  end
unwind_protect_cleanup
  cd (here);
end_unwind_protect
