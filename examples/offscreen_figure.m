function fig = offscreen_figure(width, height)
%OFFSCREEN_FIGURE  A figure of WIDTH by HEIGHT pixels that is drawn without a display.
%   On Octave it is drawn by the gnuplot toolkit, which needs no window system. SAVE_FIGURE writes
%   it at 100 dots per inch, so the paper size is set to the pixel size.
  if exist('OCTAVE_VERSION', 'builtin') == 5
    state = warning('off', 'Octave:gnuplot-graphics');
    fig = figure('visible', 'off', '__graphics_toolkit__', 'gnuplot', 'position', [0 0 width height]);
    warning(state);
  else
    fig = figure('visible', 'off', 'position', [0 0 width height]);
  end
  set(fig, 'paperunits', 'inches', 'paperposition', [0 0 width height] / 100);
end
