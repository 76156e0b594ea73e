%ORTHINDEX  Build a kd-tree over the rows of a point matrix, for nearest neighbour and range search.
%   t = orthindex(points)
%   t = orthindex()
%   t = orthindex(s)
%
%   Example:
%     P = rand(1000, 3);
%     t = orthindex(P)                      % shows "kd-tree of 1000 points in 3 dimensions"
%     k = orthindex_nearest(t, [0.5 0.5 0.5]);           % the row of P closest to the centre
%     inside = orthindex_range(t, [0 0.1; 0 0.1; 0 1]);  % the rows with x and y in [0, 0.1]
%
%   Builds a kd-tree with one point per leaf over the rows of points, in single precision, and
%   returns it as an object of class "orthindex" for ORTHINDEX_NEAREST and ORTHINDEX_RANGE, which
%   read the tree in place: nothing is rebuilt or copied per query. Each inner node splits its m
%   points at the median along dimension depth modulo ndim (the root along the first column):
%   floor(m/2) points go left, the others, the median first, go right. Equal coordinates may fall on
%   both sides of a split. The tree depends only on the points as single-precision values.
%
%   Inputs (inputs after the first are ignored):
%     points  npoints-by-ndim matrix of any numeric class (double, single, an integer class), one
%             point per row, with at least one row and one column. It is converted to single
%             first: double points and single(points) give the same tree, byte for byte. A sparse
%             matrix is read in full; of a complex one only the real part is used.
%     s       a structure whose field tree (of its first element) is a uint8 array: wrapped as an
%             orthindex object as it stands, with nothing built or checked (the queries check the
%             bytes before they read them). This turns struct(t), or bytes kept elsewhere, back into
%             an object; a structure array is wrapped whole. s must have the one field tree: a
%             structure with other fields is refused ("Invalid structure"), because the host fixes
%             the fields of the class with its first object.
%
%   Output:
%     t       the orthindex object, a 1-by-1 structure with the one field tree, a uint8 column of
%             4*(npoints*ndim + 8*npoints) + 8 bytes (4408 for 100-by-3 points); orthindex() gives
%             an object whose tree is empty, which the queries refuse. At the prompt t shows the
%             size of its tree ("orthindex object: kd-tree of 100 points in 3 dimensions", see
%             @orthindex/disp). struct(t).tree is the tree, in the machine's byte order
%             (little-endian):
%               bytes 1-8   npoints and ndim, int32
%               then        the coordinates as single, point after point (bit for bit single of
%                           points(1,:), then points(2,:), ...)
%               then        2*npoints node records of 16 bytes: the root first, every node before
%                           its left and then its right subtree. A record holds the split value
%                           (single; 0 in a leaf), the point of a leaf counted from 0 (int32; -1 in
%                           an inner node) and the node numbers of the left and the right child
%                           (int32; -1 in a leaf). The last record is not used (zero).
%
%   On Octave this M-file is the constructor: it calls the compiled builder in @orthindex/private
%   and wraps the structure with class, which Octave does not let compiled code do. In MATLAB the
%   compiled builder in @orthindex is the constructor itself. Either way the object, the printed
%   lines and the results are the same.
%
%   Messages: a call that cannot be carried out prints one line and returns without t (so a call
%   that asks for t then fails with the host's complaint about an undefined output):
%     "Input array must be of size (npoints X ndim)."   points has more than two dimensions
%     "Input array must hold at least one point and one dimension."   no row or no column ([]
%              included)
%     "Input array is too large: a tree must stay below 2^31 bytes."   the length above would
%              reach 2^31
%     "Must input a numeric Array."   a character, logical or cell array, a function handle or an
%              object (an orthindex object included)
%     "Invalid structure"   a structure with no element, whose first element has no field tree
%              of class uint8, or with other fields beside tree
%
%   Errors: none of its own. When the memory for the tree cannot be obtained the host raises its
%   out-of-memory error (Octave: "orthindex: failed to allocate N bytes of memory", or "out of
%   memory or dimension too large for Octave's index type" during the build).
%
%   See also ORTHINDEX_NEAREST, ORTHINDEX_RANGE, MIXTURE_BESTMATCH.
