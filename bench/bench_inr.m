function bench_inr (work, reps, compare)
  % bench_inr (WORK, REPS, COMPARE): times loadBlockVolume and saveBlockVolume in Octave on the volumes
  % that build/bench/bench_inr wrote into WORK, and sets the medians beside those of zlib alone from
  % WORK/library.json, with the file sizes; when COMPARE names another toolbox folder, the
  % loadBlockVolume found there is timed in the same runs. Run through bench_inr.sh, which runs both
  % in one go.
  runs = jsondecode (fileread (fullfile (work, "library.json"))).benchmarks;
  median_ms = @(name) runs(strcmp ({runs.name}, [name "/real_time_median"])).real_time;

  % The host's share of a load: a header naming 256^3 unsigned 8-bit voxels is answered with a zero
  % array of that size, so all that is timed is creating and returning it.
  floor_file = fullfile (work, "bench_host_floor.inr");
  text = "#INRIMAGE-4#{\nXDIM=256\nYDIM=256\nZDIM=256\nVDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n";
  f = fopen (floor_file, "w");
  fwrite (f, [text repmat("\n", 1, 252 - numel (text)) "##}\n"]);
  fclose (f);

  kinds = {"smooth", "zeros75"};
  volumes = cellfun (@(k) fullfile (work, ["bench_inr_" k ".inr.gz"]), kinds, "UniformOutput", false);
  [load_s, save_s, compare_s] = deal (zeros (numel (kinds), reps));
  here = fileparts (which ("loadBlockVolume"));
  floor_s = zeros (1, reps);
  for r = 1:reps
    for k = 1:numel (kinds)
      volume = volumes{k};
      saved = fullfile (work, ["bench_octave_save_" kinds{k} ".inr.gz"]);
      tic; evalc ("I = loadBlockVolume (volume);"); load_s(k, r) = toc;
      tic; evalc ("saveBlockVolume (saved, I);"); save_s(k, r) = toc;
      clear I;
      if (! isempty (compare))
        addpath (compare);
        tic; evalc ("I = loadBlockVolume (volume);"); compare_s(k, r) = toc;
        clear I;
        rmpath (compare);
        addpath (here);
      end
    end
    tic; evalc ("Z = loadBlockVolume (floor_file);"); floor_s(r) = toc;
    clear Z;
  end

  printf ("Medians over %d runs, 256^3 float volumes (64 MiB of voxels)\n", reps);
  printf ("  loadBlockVolume returning zeros    %8.1f ms   (the host's floor: no voxels read)\n",
          1000 * median (floor_s));
  for k = 1:numel (kinds)
    kind = kinds{k};
    inflate = median_ms (["BM_ZlibInflate/" kind]);
    widen = median_ms (["BM_ZlibInflateWiden/" kind]);
    load_lib = median_ms (["BM_InrLoad/" kind]);
    deflate = median_ms (["BM_ZlibDeflate/" kind]);
    save_lib = median_ms (["BM_InrSave/" kind]);
    load_ms = 1000 * median (load_s(k, :));
    save_ms = 1000 * median (save_s(k, :));
    ours = dir (volumes{k}).bytes;
    zlib = dir (fullfile (work, ["bench_inr_zlib_" kind ".gz"])).bytes;
    printf ("%s\n", kind);
    printf ("  zlib alone, inflate                %8.1f ms\n", inflate);
    printf ("  zlib alone, inflate and widen      %8.1f ms   %.3fx zlib\n", widen, widen / inflate);
    printf ("  Inr load below the host            %8.1f ms   %.3fx zlib, %.3fx zlib and widen\n",
            load_lib, load_lib / inflate, load_lib / widen);
    printf ("  loadBlockVolume in Octave          %8.1f ms   %.3fx zlib, %.3fx zlib and widen\n",
            load_ms, load_ms / inflate, load_ms / widen);
    if (! isempty (compare))
      compare_ms = 1000 * median (compare_s(k, :));
      printf ("  the compared loadBlockVolume       %8.1f ms   %.3fx zlib, %.3fx zlib and widen\n",
              compare_ms, compare_ms / inflate, compare_ms / widen);
    end
    printf ("  zlib alone, deflate                %8.1f ms\n", deflate);
    printf ("  Inr save below the host            %8.1f ms   %.3fx zlib\n", save_lib, save_lib / deflate);
    printf ("  saveBlockVolume in Octave          %8.1f ms   %.3fx zlib\n", save_ms, save_ms / deflate);
    printf ("  file %d bytes, zlib's of the voxels (default level) %d bytes: %+.2f %%\n", ours, zlib,
            100 * (ours / zlib - 1));
  end
end
