function file = save_figure(fig, folder, name)
%SAVE_FIGURE  Write the figure FIG as the PNG file FOLDER/NAME.png, close it and return the file name.
%   FOLDER is made when it does not exist.
%   The image has the paper size of the figure at 100 dots per inch (see OFFSCREEN_FIGURE).
  if exist(folder, 'dir') ~= 7
    mkdir(folder);
  end
  file = fullfile(folder, [name '.png']);
  if exist('OCTAVE_VERSION', 'builtin') == 5 && strcmp(get(fig, '__graphics_toolkit__'), 'gnuplot')
    % gnuplot's own cairo terminal writes the PNG (the generic -dpng path would need Ghostscript);
    % it draws 72 pixels per inch of paper.
    set(fig, 'paperposition', get(fig, 'paperposition') * 100 / 72);
    state = warning('off', 'print:nogs');
    print(fig, file, '-dpngcairo');
    warning(state);
  else
    print(fig, file, '-dpng', '-r100');
  end
  close(fig);
end
