%ORTHINDEX_NEAREST  Nearest neighbour (neighbor) search in a kd-tree, for every query point.
%   idx = orthindex_nearest(t, q)
%   [idx, pts] = orthindex_nearest(t, q)
%
%   Example:
%     P = rand(1000, 2);
%     t = orthindex(P);
%     [idx, pts] = orthindex_nearest(t, [0.5 0.5; 0 0]);   % rows of P, and single(P(idx, :))
%
%   For every row of q, the point of the kd-tree t (made by ORTHINDEX) at the smallest Euclidean
%   distance, found exactly, not approximately, in a tree over points without NaN coordinates (see
%   below). The search runs in single precision: each query row is rounded to single, and the
%   squared distances are summed in single precision over the dimensions in order, so points whose
%   distances differ by less than single precision resolves count as equally near. The tree is
%   read in place; many query rows are answered in an order of their own, with the answer of each
%   row the same as when it is asked alone.
%
%   Ties, deliberately: among tree points at the same distance the point reached by the plain
%   descent of the tree wins (left where the split value is greater than the query coordinate,
%   right otherwise), and after it the point met first in the node order of the tree. This is not
%   the lowest row: of coincident tree points any one may be named. A query with a NaN coordinate
%   gets the point of that descent (a NaN comparison goes right); Inf coordinates are compared as
%   they are.
%
%   Tree points with NaN coordinates: NaN has no place in the order the tree is built on, so the
%   halves of the splits around it are not ordered, and the answer is then often another tree point
%   than the nearest (with 1% of the coordinates NaN, for a quarter to a third of uniform queries).
%   In some queries it is also another point than the plain documented walk gives (the descent,
%   then the whole tree from the root, left before right, passing over a far side whose split plane
%   lies farther than the best point so far), as the search prunes more than that walk. Leave such
%   rows out of the tree and map the answers back:
%     keep = find(all(~isnan(P), 2));
%     t = orthindex(P(keep, :));
%     idx = keep(orthindex_nearest(t, q));   % rows of P
%
%   Inputs (inputs after the second are ignored):
%     t    an orthindex object, made by ORTHINDEX
%     q    M-by-ndim double or single matrix, one query point per row, ndim being the columns of
%          the points of the tree; M may be 0. A sparse matrix is read in full.
%
%   Outputs:
%     idx  M-by-1 double, idx(i) is the row of the tree's points closest to q(i,:), counted from 1
%     pts  M-by-ndim, of the class of q: the coordinates of those points as the tree holds them
%          (single-precision values, widened to double for a double q); made only when asked for
%   A call without outputs leaves idx in ans.
%
%   Messages: a call that cannot be carried out prints and returns without outputs (so a call that
%   asks for idx then fails with the host's complaint about an undefined output). In the order the
%   call is checked:
%     "Must pass in a tree and a list of points"   no input
%     "First argument must be a orthindex class"   t is not an orthindex object (struct(t) is not
%              one either)
%     "The orthindex object holds no tree"   t made by orthindex(), or an empty object array
%     "The orthindex object holds a damaged tree"   the field tree is not a tree: not uint8, or not
%              the length that its first two words (npoints and ndim, both positive) give; or, met
%              during the search, a child or point number outside the tree or a walk deeper than 64
%              levels (a tree made by ORTHINDEX is far shallower). Bytes made or changed by hand
%              are never read outside the array.
%     "Must pass in a tree and a list of points"   t alone, without q
%     "Invalid point array passed in."   q has more than two dimensions
%     "Points have wrong number of dimensions."   q does not have ndim columns; two more lines
%              follow, "Tree dimension = <ndim>" and "Input array dimension = <columns of q>"
%     "Input points must be either sinlgle or double"   q of another class (an integer class,
%              logical, char), the word misspelt as shown
%     "Input array must have fewer than 2^31 rows."
%
%   Errors: none of its own. When the memory for the outputs cannot be obtained the host raises
%   its out-of-memory error (Octave: "orthindex_nearest: failed to allocate N bytes of memory").
%
%   See also ORTHINDEX, ORTHINDEX_RANGE, MIXTURE_BESTMATCH.
