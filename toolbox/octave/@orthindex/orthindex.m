function t = orthindex (varargin)
  % The help is the one of toolbox/@orthindex/orthindex.m, which the builds put above this
  % function (MATLAB has that file alone, beside the compiled constructor).
  %
  % Octave does not let a MEX function call "class", so the MEX builder (the private function of
  % the same name, which this call reaches) returns the plain structure and the object is made
  % here. When the builder prints why it cannot build, it returns nothing, and neither does this
  % constructor.
  orthindex (varargin{:});
  if (exist ("ans", "var") == 1)
    t = class (ans, "orthindex");
  end
end
