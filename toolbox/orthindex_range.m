%ORTHINDEX_RANGE  Range search in a kd-tree: the tree points inside axis-aligned boxes.
%   idx = orthindex_range(t, r)
%   [idx, pts] = orthindex_range(t, r)
%
%   Example:
%     P = rand(1000, 2);
%     t = orthindex(P);
%     [idx, pts] = orthindex_range(t, [0 0.2; 0.5 1]);    % x in [0, 0.2] and y in [0.5, 1]
%     c = orthindex_range(t, cat(3, [0 0; 0.5 0.5], [0.1 0.1; 1 1]));   % 2 boxes: a 2-by-1 cell
%
%   The points of the kd-tree t (made by ORTHINDEX) that lie inside a box: lo(k) <= x(k) <= hi(k)
%   along every dimension k, both bounds included. Bounds and coordinates are compared in single
%   precision: double bounds are rounded to single, as the points of the tree were. The tree is
%   read in place; the search skips every part of the tree that lies outside the box. Tree points
%   with NaN coordinates leave the halves of the splits around them unordered (see
%   ORTHINDEX_NEAREST), and the search then misses points inside most boxes: leave such rows out
%   of the tree.
%
%   Inputs (inputs after the second are ignored):
%     t    an orthindex object, made by ORTHINDEX
%     r    the boxes, double or single (a sparse array is read in full), in one of two layouts:
%            ndim-by-2 matrix        one box, a row per dimension: r(k,1) is the lower and r(k,2)
%                                    the upper bound along dimension k
%            N-by-ndim-by-2 array    N boxes, a row per box: r(b,k,1) is the lower and r(b,k,2)
%                                    the upper bound of box b along dimension k, for example
%                                    cat(3, lo, hi) for N-by-ndim lo and hi; 1-by-ndim-by-2 is one
%                                    box
%          A box with lo(k) > hi(k) holds nothing. Leave NaN out of the bounds: every comparison
%          with NaN is false, so the search then skips parts of the tree and the result is not the
%          content of any box.
%
%   Outputs, for one box:
%     idx  1-by-n double row, the rows of the tree's points inside the box, counted from 1, in the
%          leaf order of the tree: neither increasing nor by distance (sort(idx) for increasing
%          rows). A box with no point inside gives 1-by-0.
%     pts  n-by-ndim double, row j the coordinates of point idx(j) as the tree holds them
%          (single-precision values); made only when asked for (0-by-ndim for an empty box)
%   For N boxes other than one (N = 0 included), idx and pts are N-by-1 cell arrays whose cell b
%   holds those two arrays for box b. A call without outputs leaves idx in ans.
%
%   Messages: a call that cannot be carried out prints and returns without outputs (so a call that
%   asks for idx then fails with the host's complaint about an undefined output). In the order the
%   call is checked:
%     "Must pass in a tree and a list of ranges"   fewer than two inputs
%     "First argument must be a orthindex class"   t is not an orthindex object (struct(t) is not
%              one either)
%     "The orthindex object holds no tree"   t made by orthindex(), or an empty object array
%     "The orthindex object holds a damaged tree"   the field tree is not a tree: not uint8, or not
%              the length that its first two words (npoints and ndim, both positive) give; or, met
%              during the search of any box, a child or point number outside the tree or a walk
%              deeper than 64 levels (a tree made by ORTHINDEX is far shallower). Bytes made or
%              changed by hand are never read outside the array. No outputs, cells included.
%     "Invalid point array passed in."   r has more than three dimensions
%     "Range input must have size (ndim , 2)"   r is a matrix, but not ndim-by-2
%     "Multple range input must have size (N,ndim,2)"   r has three dimensions, but not ndim
%              columns or not 2 pages (the word misspelt as shown)
%     "Input ranges must be single or double precision"   r of another class, printed without a
%              line break. Deliberately this is found when the first box is read: for N boxes other
%              than one the two N-by-1 cell arrays already exist, and the call returns them with
%              every cell empty ([]); for one box there is no output.
%
%   Errors: none of its own. When the memory for the outputs cannot be obtained the host raises
%   its out-of-memory error (Octave: "orthindex_range: failed to allocate N bytes of memory").
%
%   See also ORTHINDEX, ORTHINDEX_NEAREST.
