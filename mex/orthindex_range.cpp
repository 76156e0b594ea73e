// idx = orthindex_range(t, r), [idx, pts] = orthindex_range(t, r): the 1-based indices (a row) and
// coordinates of the tree points inside a box, r being ndim x 2 (lower and upper bounds); for an
// N x ndim x 2 array of N boxes other than one, N x 1 cell arrays of those.
#include <memory>
#include <vector>

#include "orthindex_gateway.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) {
        mexPrintf("Must pass in a tree and a list of ranges\n");
        return;
    }
    mexhost::TreeView view(prhs[0]);
    OrthIndex* tree = view.tree();
    if (!tree) return;
    const int ndim = tree->ndim;

    const std::size_t nd = mxGetNumberOfDimensions(prhs[1]);
    const mwSize* dims = mxGetDimensions(prhs[1]);
    if (nd != 2 && nd != 3) {
        mexPrintf("Invalid point array passed in.\n");
        return;
    }
    std::size_t nboxes = 1;
    if (nd == 2) {
        if (dims[0] != static_cast<mwSize>(ndim) || dims[1] != 2) {
            mexPrintf("Range input must have size (ndim , 2)\n");
            return;
        }
    } else {
        if (dims[1] != static_cast<mwSize>(ndim) || dims[2] != 2) {
            mexPrintf("Multple range input must have size (N,ndim,2)\n");
            return;
        }
        nboxes = dims[0];
    }
    // A sparse array stores only its non-zeros; the bounds are read from its full copy, made once
    // the shape is known to be that of the boxes (a full copy of any other can be far too large).
    mxArray* stored = nullptr;
    const mxArray* r = mexhost::fullArray(prhs[1], &stored);
    const std::unique_ptr<mxArray, void (*)(mxArray*)> hold(stored, mxDestroyArray);
    // As for a single box the results are plain arrays, and cells for any other number of boxes
    // (no box gives empty cells rather than no output at all).
    const bool cells = nboxes != 1;
    if (cells) {
        plhs[0] = mxCreateCellMatrix(nboxes, 1);
        if (nlhs > 1) plhs[1] = mxCreateCellMatrix(nboxes, 1);
    }

    std::vector<float> bounds(2 * static_cast<std::size_t>(ndim));
    std::vector<const float*> box(ndim);
    for (int k = 0; k < ndim; ++k) box[k] = &bounds[2 * k];
    for (std::size_t b = 0; b < nboxes; ++b) {
        if (mxIsSingle(r)) {
            orthindex_columns::box_bounds(static_cast<const float*>(mxGetData(r)), b, nboxes, ndim, bounds.data());
        } else if (mxIsDouble(r)) {
            orthindex_columns::box_bounds(static_cast<const double*>(mxGetData(r)), b, nboxes, ndim,
                                          bounds.data());
        } else {
            mexPrintf("Input ranges must be single or double precision");
            return;
        }
        if (tree->get_points_in_range(box.data()) != 0) {
            if (cells) {
                mxDestroyArray(plhs[0]);
                plhs[0] = nullptr;
                if (nlhs > 1) {
                    mxDestroyArray(plhs[1]);
                    plhs[1] = nullptr;
                }
            }
            mexhost::printDamagedTree();
            return;
        }
        const int found = tree->nresults;
        mxArray* idx = mxCreateDoubleMatrix(1, found, mxREAL);
        double* out = mxGetPr(idx);
        for (int j = 0; j < found; ++j) out[j] = tree->results[j] + 1;
        mxArray* pts = nullptr;
        if (nlhs > 1) {
            pts = mxCreateDoubleMatrix(found, ndim, mxREAL);
            for (int j = 0; j < found; ++j)
                orthindex_columns::point_row(*tree, tree->results[j], mxGetPr(pts), j, found);
        }
        if (!cells) {
            plhs[0] = idx;
            if (pts) plhs[1] = pts;
        } else {
            mxSetCell(plhs[0], b, idx);
            if (pts) mxSetCell(plhs[1], b, pts);
        }
    }
}
