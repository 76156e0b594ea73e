function frame = moments_frame(X, Y)
% The fixed centres about which the posterior moments are summed: the means of X and Y, and the
% root-mean-square radius of Y as its unit, so that no moment is large beside what it measures.
  frame.cx = mean(X, 1);
  frame.cy = mean(Y, 1);
  frame.s = sqrt(sum(sum((Y - frame.cy) .^ 2)) / size(Y, 1));
end
