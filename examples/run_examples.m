% Runs every example_*.m in this folder, each printing what it found.
examples = dir (fullfile (fileparts (mfilename ("fullpath")), "example_*.m"));
for i = 1:numel (examples)
  [~, name] = fileparts (examples(i).name);
  printf ("==== %s\n", name);
  run (name);
  printf ("\n");
end
