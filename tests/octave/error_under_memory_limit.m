function msg = error_under_memory_limit (code, headroom)
  % MSG = error_under_memory_limit (CODE, HEADROOM) runs CODE in a child Octave whose address space
  % may grow by only HEADROOM bytes beyond what it uses once the toolbox is loaded, and returns the
  % message of the error CODE raises there ("(no error)" when it raises none). Shows how a plug-in
  % reports memory it cannot obtain, without touching that memory in this process. Linux only: it
  % reads /proc/self/status and lowers the limit with prlimit.
  toolbox = fileparts (which ("mixture_estep"));
  script = [tempname() ".m"];
  fid = fopen (script, "w");
  fprintf (fid, "addpath ('%s');\n", toolbox);
  fprintf (fid, "status = fileread ('/proc/self/status');\n");
  fprintf (fid, "vm = str2double (regexp (status, 'VmSize:\\s*(\\d+)', 'tokens'){1}{1}) * 1024;\n");
  fprintf (fid, "system (sprintf ('prlimit --pid %%d --as=%%d:', getpid (), vm + %d));\n", headroom);
  fprintf (fid, "try\n  %s;\n  printf ('(no error)');\ncatch err\n  printf ('%%s', err.message);\nend\n", code);
  fclose (fid);
  octave = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
  [~, msg] = system (sprintf ("'%s' --norc --quiet --no-window-system '%s' 2>/dev/null", octave, script));
  delete (script);
end
