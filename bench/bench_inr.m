function bench_inr (work, reps)
  % bench_inr (WORK, REPS): times loadBlockVolume and saveBlockVolume in Octave on the volume that
  % build/bench/bench_inr wrote into WORK, and sets the medians beside those of zlib alone from
  % WORK/library.json. Run through bench_inr.sh, which runs both in one go.
  runs = jsondecode (fileread (fullfile (work, "library.json"))).benchmarks;
  median_ms = @(name) runs(strcmp ({runs.name}, [name "/real_time_median"])).real_time;
  inflate = median_ms ("BM_ZlibInflate");
  deflate = median_ms ("BM_ZlibDeflate");

  volume = fullfile (work, "bench_inr_volume.inr.gz");
  saved = fullfile (work, "bench_octave_save.inr.gz");
  % The host's share of a load: a header naming 256^3 unsigned 8-bit voxels is answered with a zero
  % array of that size, so all that is timed is creating and returning it.
  floor_file = fullfile (work, "bench_host_floor.inr");
  text = "#INRIMAGE-4#{\nXDIM=256\nYDIM=256\nZDIM=256\nVDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n";
  f = fopen (floor_file, "w");
  fwrite (f, [text repmat("\n", 1, 252 - numel (text)) "##}\n"]);
  fclose (f);

  [load_s, floor_s, save_s] = deal (zeros (1, reps));
  for r = 1:reps
    tic; evalc ("I = loadBlockVolume (volume);"); load_s(r) = toc;
    tic; evalc ("Z = loadBlockVolume (floor_file);"); floor_s(r) = toc;
    clear Z;
    tic; evalc ("saveBlockVolume (saved, I);"); save_s(r) = toc;
  end
  load_ms = 1000 * median (load_s);
  floor_ms = 1000 * median (floor_s);
  save_ms = 1000 * median (save_s);

  printf ("Medians over %d runs, 256^3 float volume (64 MiB of voxels)\n", reps);
  printf ("  zlib alone, inflate                %8.1f ms\n", inflate);
  widen = median_ms ("BM_ZlibInflateWiden");
  printf ("  zlib alone, inflate and widen      %8.1f ms   %.3fx zlib\n", widen, widen / inflate);
  printf ("  Inr load below the host            %8.1f ms   %.3fx zlib, %.3fx zlib and widen\n",
          median_ms ("BM_InrLoad"), median_ms ("BM_InrLoad") / inflate, median_ms ("BM_InrLoad") / widen);
  printf ("  loadBlockVolume in Octave          %8.1f ms   %.3fx zlib\n", load_ms, load_ms / inflate);
  printf ("  loadBlockVolume returning zeros    %8.1f ms   (the host's floor: no voxels read)\n", floor_ms);
  printf ("  zlib alone, deflate                %8.1f ms\n", deflate);
  printf ("  Inr save below the host            %8.1f ms   %.3fx zlib\n", median_ms ("BM_InrSave"),
          median_ms ("BM_InrSave") / deflate);
  printf ("  saveBlockVolume in Octave          %8.1f ms   %.3fx zlib\n", save_ms, save_ms / deflate);
end
