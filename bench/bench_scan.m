function bench_scan (part, work, varargin)
  % bench_scan (PART, WORK, ...) times the scan functions on 256^3 grids in Octave, one part at a
  % time; run through bench_scan.sh, which runs every part, scipy's side of "warp" and the peak
  % memory. WORK is a folder for what is handed to Python. PART is one of:
  %   "field"    displacement_field of a nonrigid T of 5000 centres (3-D) on a 256^3 grid of 1 mm,
  %              default accuracy (1e-3 mm), every core and one thread, against warp_points on two
  %              planes of the voxel centres (scaled to all 256), and the largest difference of the
  %              two on those planes; rounds interleaved, medians of three
  %   "warp"     warp_volume of a 256^3 single volume by an affine T, linear: writes the volume and
  %              the map for scipy (prepare), or times one call after a first one, on every core or
  %              on THREADS (a third argument), and writes the result (time)
  %   "compare"  the largest difference of warp_volume's result and scipy's, in units of single
  %              precision's rounding of the volume's largest value
  %   "surface"  surface_points of a 256^3 uint8 label volume (label 1) against nnz(V == 1), every
  %              core and one thread; rounds interleaved, medians of five
  %   "memory"   one call of the function named by a third argument on the grid of its part, for
  %              the peak memory that bench_scan.sh reads
  switch part
    case "field"
      T = nonrigid_map (work);
      sz = [256 256 256];
      k = [100 101];
      [kx, ky, kz] = ndgrid ((0:255), (0:255), k - 1);
      P = [kx(:), ky(:), kz(:)];
      displacement_field (T, [8 8 8], [1 1 1]);
      [times, F, info] = deal ([], [], []);
      direct = [];
      for round = 1:3
        tic;
        B = warp_points (P, T);
        direct(end + 1) = toc * sz(3) / numel (k);
        clear F
        tic;
        [F, info] = displacement_field (T, sz, [1 1 1]);
        times(end + 1, 1) = toc;
        clear F
        tic;
        F = displacement_field (T, sz, [1 1 1], "threads", 1);
        times(end, 2) = toc;
      end
      exact = reshape (B - P, [256 256 numel(k) 3]);
      err = max (max (max (max (abs (F(:, :, k, :) - exact)))));
      printf ("displacement_field, 256^3, nonrigid T of 5000 centres: %.3f s (every core), %.3f s (one thread)\n",
              median (times(:, 1)), median (times(:, 2)));
      printf ("  warp_points on all voxel centres, from 2 planes: %.1f s\n", median (direct));
      printf ("  faster by %.0fx (every core), %.0fx (one thread); largest difference %.2g mm, bound %.2g, accuracy 1e-3\n",
              median (direct) / median (times(:, 1)), median (direct) / median (times(:, 2)), err, info.bound);
    case "warp"
      [V, s, T, osz, os] = affine_case ();
      if strcmp (varargin{1}, "prepare")
        f = fopen (fullfile (work, "volume.f32"), "w");
        fwrite (f, V, "single", 0, "ieee-le");
        fclose (f);
        % scipy's map: input index = M * output index + offset (indices from 0).
        M = (diag (os) * T.s * T.R * diag (1 ./ s))';
        offset = T.t' ./ s;
        f = fopen (fullfile (work, "map.txt"), "w");
        fprintf (f, "%.17g ", [size(V), osz, M(:)', offset]);
        fclose (f);
        return;
      end
      threads = str2double (varargin{1});
      options = {};
      if threads > 0
        options = {"threads", threads};
      end
      W = warp_volume (V, s, T, osz, os, options{:});
      tic;
      W = warp_volume (V, s, T, osz, os, options{:});
      printf ("warp_volume, 256^3 single, affine, linear, %s: %.3f s\n", thread_text (threads), toc);
      f = fopen (fullfile (work, "ours.f32"), "w");
      fwrite (f, W, "single", 0, "ieee-le");
      fclose (f);
    case "compare"
      [V, ~, ~, osz] = affine_case ();
      f = fopen (fullfile (work, "ours.f32"), "r");
      ours = reshape (fread (f, Inf, "single=>single", 0, "ieee-le"), osz);
      fclose (f);
      f = fopen (fullfile (work, "scipy.f32"), "r");
      theirs = reshape (fread (f, Inf, "single=>single", 0, "ieee-le"), osz);
      fclose (f);
      ulp = eps (max (abs (V(:))));
      d = abs (double (ours) - double (theirs));
      printf ("  warp_volume against scipy: largest difference %.2g of single's rounding at the largest value; %d of %d voxels differ\n",
              max (d(:)) / ulp, nnz (d), numel (d));
    case "surface"
      [V, s] = label_volume ();
      surface_points (V, s, "label", 1);
      [ours, one, pass] = deal ([]);
      for round = 1:5
        tic;
        n = nnz (V == 1);
        pass(end + 1) = toc;
        tic;
        P = surface_points (V, s, "label", 1);
        ours(end + 1) = toc;
        tic;
        P = surface_points (V, s, "label", 1, "threads", 1);
        one(end + 1) = toc;
      end
      printf ("surface_points, 256^3 uint8 labels: %d points in %.3f s (every core), %.3f s (one thread)\n",
              rows (P), median (ours), median (one));
      printf ("  nnz (V == 1): %.4f s; ratio %.1f (every core), %.1f (one thread); target at most 20\n",
              median (pass), median (ours) / median (pass), median (one) / median (pass));
    case "memory"
      switch varargin{1}
        case "floor-field"
          T = nonrigid_map (work);
        case "displacement_field"
          T = nonrigid_map (work);
          F = displacement_field (T, [256 256 256], [1 1 1]);
        case "floor-warp"
          [V, s, T, osz, os] = affine_case ();
        case "warp_volume"
          [V, s, T, osz, os] = affine_case ();
          W = warp_volume (V, s, T, osz, os);
        case "warp_volume-nonrigid"
          [V, s, ~, osz, os] = affine_case ();
          W = warp_volume (V, s, nonrigid_map (work), osz, os);
        case "floor-surface"
          [V, s] = label_volume ();
        case "surface_points"
          [V, s] = label_volume ();
          P = surface_points (V, s, "label", 1);
      end
  end
end

function text = thread_text (threads)
  if threads > 0
    text = sprintf ("%d thread(s)", threads);
  else
    text = "every core";
  end
end

% A nonrigid T as register_points returns it, of 5000 centres on an organ-like surface in a 256^3
% grid of 1 mm: the default kernel width (beta 2 in normalised units) and weights that solve for a
% smooth displacement of up to about 8 mm through a nearly singular system, as CPD's M-step near its
% end does: large weights of alternating sign. Made once and kept in WORK, so that the memory of its
% making (the 5000-by-5000 kernel) is no part of the processes that only use it.
function T = nonrigid_map (work)
  file = fullfile (work, "T.mat");
  if exist (file, "file")
    load (file, "T");
    return;
  end
  K = 5000;
  randn ("seed", 21);
  u = randn (K, 3);
  u = u ./ sqrt (sum (u .^ 2, 2));
  Y = [128 120 130] + u .* [85 70 60] .* (1 + 0.1 * sin (3 * u(:, [2 3 1])));
  yd = mean (Y, 1);
  yscale = sqrt (sum (sum ((Y - yd) .^ 2)) / K);
  Yn = (Y - yd) / yscale;
  beta = 2;
  G = exp (-max (0, sum (Yn .^ 2, 2) + sum (Yn .^ 2, 2)' - 2 * (Yn * Yn')) / (2 * beta ^ 2));
  target = [sin(Yn(:, 2) * 2), cos(Yn(:, 3) * 1.5), sin(Yn(:, 1) + Yn(:, 2))] * 8 / yscale;
  W = (G + 1e-3 * eye (K)) \ target;
  T = struct ("method", "nonrigid", "Y", Yn, "beta", beta, "W", W, "Yorig", Y, ...
              "normal", struct ("xd", yd + [2 -1 1], "yd", yd, "xscale", yscale * 1.02, "yscale", yscale), ...
              "s", 1, "t", zeros (3, 1));
  save ("-binary", file, "T");
end

% A CT-like 256^3 single volume of 1 mm (a body with structure and noise) and an affine map: a turn
% of 10 degrees, a little shear and scale, a shift, onto a grid of the same size and spacing.
function [V, s, T, osz, os] = affine_case ()
  s = [1 1 1];
  osz = [256 256 256];
  os = [1 1 1];
  randn ("seed", 22);
  V = zeros (256, 256, 256, "single");
  [x, y] = ndgrid (single (0:255));
  for k = 1:256
    z = single (k - 1);
    r = sqrt ((x - 128) .^ 2 + (y - 128) .^ 2 + (1.2 * (z - 128)) .^ 2);
    V(:, :, k) = (r < 100) .* (1000 + 40 * sin (x / 9) .* cos (y / 13)) + 12 * randn (256, 256, "single");
  end
  c = cosd (10); n = sind (10);
  T = struct ("method", "affine", "s", 1, "R", [c n 0.02; -n c 0; 0.01 0.03 1.05], "t", [12; -7; 4]);
end

% A 256^3 uint8 label volume: 0 outside, 1 an organ-like body, 2 a structure inside it.
function [V, s] = label_volume ()
  s = [0.9 0.9 1.2];
  V = zeros (256, 256, 256, "uint8");
  [x, y] = ndgrid (single (0:255));
  for k = 1:256
    z = single (k - 1);
    body = ((x - 128) / 90) .^ 2 + ((y - 120) / 70) .^ 2 + ((z - 130) / 80) .^ 2 < 1 + 0.1 * sin (x / 11);
    core = ((x - 110) / 25) .^ 2 + ((y - 118) / 20) .^ 2 + ((z - 126) / 18) .^ 2 < 1;
    V(:, :, k) = uint8 (body) + uint8 (core & body);
  end
end
