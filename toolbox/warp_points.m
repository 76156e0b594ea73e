%WARP_POINTS  Apply a Coherent Point Drift transformation to a set of points.
%   B = warp_points(Z, T)
%
%   Example:
%     T = struct('method', 'rigid', 's', 2, 'R', [0 1; -1 0], 't', [1; 1]);
%     B = warp_points([1 0], T)   % [1 3]
%
%   Z is an M-by-D real double matrix, one point per row; B is M-by-D. An array of more dimensions
%   counts as its M rows of D = prod(size(Z)(2:end)) coordinates (a 2-by-1-by-2 array holds two
%   points in 2-D, and B is 2-by-2). T is a structure (only its first element is read) whose field
%   method names the kind of transformation and whose other fields carry its parameters. Inputs
%   after the second are ignored.
%
%   "rigid" and "affine":  B = s * Z * R + ones(M, 1) * t'
%     s  1-by-1 scale         R  D-by-D matrix, applied as it is (Z times R, not its transpose)
%     t  D-by-1 translation
%
%   "nonrigid":  a sum of Gaussian radial basis functions in the normalised coordinates of the
%   registration, returned in the fixed set's coordinates:
%     B(i,:) = xd + xscale/yscale * (Z(i,:) - yd)
%              + xscale * sum over k of exp(-|Z(i,:) - Yorig(k,:)|^2 / (2*(beta*yscale)^2)) * W(k,:)
%     Y       K-by-D moving points of the registration (only the row count K is used; any numeric
%             class)
%     beta    1-by-1 kernel width, in normalised units
%     W       K-by-D kernel weights
%     Yorig   K-by-D kernel centres, in the moving set's own coordinates
%     s, t    1-by-1 and D-by-1, required as for "rigid" although the result does not use them
%     normal  a structure with the 1-by-D offsets xd (fixed set) and yd (moving set) and the 1-by-1
%             scales xscale and yscale: a normalised point is (point - offset) / scale
%   R is not read for "nonrigid". Every numeric field except Y must be a real, full double array.
%
%   method is compared case-sensitively by its leading characters: any text that begins with
%   "rigid" or "affine" selects the first kind, any text that begins with "nonrigid" the second;
%   every other text (a capital R, "rigi", a leading blank) is not supported.
%
%   Messages: a call that cannot be carried out prints one line and returns without output (so a
%   call that asks for B then fails with the host's complaint about an undefined output). In the
%   order the call is checked:
%     "Need to provide points and a transformation"   fewer than two inputs
%     "Invalid transformation"   T is not a structure, or has no element
%     "Invalid points"   Z is not a real, full double array, or M or D does not fit an unsigned
%                        32-bit count
%     "No method", "Invalid transformation"   method is missing, or is not a character row
%     "CPD: This transformation is not supported."   another kind (printed without a line break;
%                        no other field is looked at)
%   then field by field, "No <field>" when it is missing, "<field> wrong dimension" when its size
%   does not fit, "Invalid <field>" when its class or shape is wrong:
%     nonrigid only:  "No Y", "Y wrong dimension" (not D columns), "Invalid Y";
%                     "No beta", "Invalid beta" (not 1-by-1);
%                     "No W", "W wrong dimension" (not the size of Y), "Invalid W";
%                     "No Yorig", "Yorig wrong dimension" (not the size of Y), "Invalid Yorig"
%     every kind:     "No s", "Invalid s" (not 1-by-1)
%     rigid, affine:  "No R", "R wrong dimension" (not D-by-D), "Invalid R"
%     every kind:     "No t", "t wrong dimension" (not D-by-1, a 1-by-D row included), "Invalid t"
%     nonrigid only:  "No normal", "Invalid normal" (not a structure, or no element);
%                     "No xd", "Invalid xd" (not one row, a D-by-1 column included),
%                     "xd wrong dimension" (not D columns);
%                     "No yd", "Invalid yd" (not one row), "yd wrong dimension" (not the columns
%                     of xd);
%                     "No xscale", "Invalid xscale"; "No yscale", "Invalid yscale" (not 1-by-1)
%
%   Errors (Octave shows them after "warp_points: "):
%     "Unknown Error"   the memory for the result or the scratch arrays could not be obtained
%   Degenerate numbers (yscale = 0, beta = 0) are not reported and follow IEEE arithmetic.
%
%   See also MIXTURE_ESTEP, MIXTURE_ESTEP_CUT, MIXTURE_BESTMATCH.
