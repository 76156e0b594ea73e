// idx = orthindex_nearest(t, q), [idx, pts] = orthindex_nearest(t, q): for every row of q the
// 1-based index of the closest point of the tree, and its coordinates.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "orthindex_gateway.hpp"

namespace {

template <class T>
bool answer(OrthIndex& tree, const T* q, std::size_t rows, double* idx, mxArray* pts) {
    std::vector<int32_t> found(rows);
    if (orthindex_columns::closest_rows(tree, q, rows, found.data()) != 0) return false;
    for (std::size_t i = 0; i < rows; ++i) {
        idx[i] = found[i] + 1;
        if (pts) orthindex_columns::point_row(tree, found[i], static_cast<T*>(mxGetData(pts)), i, rows);
    }
    return true;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // The object is checked first, and only then that the points were given (orthindex_nearest(5)
    // is told about its first argument).
    const char* const missing = "Must pass in a tree and a list of points\n";
    if (nrhs < 1) {
        mexPrintf("%s", missing);
        return;
    }
    mexhost::TreeView view(prhs[0]);
    OrthIndex* tree = view.tree();
    if (!tree) return;
    if (nrhs < 2) {
        mexPrintf("%s", missing);
        return;
    }

    const mxArray* q = prhs[1];
    if (mxGetNumberOfDimensions(q) != 2) {
        mexPrintf("Invalid point array passed in.\n");
        return;
    }
    const std::size_t rows = mxGetM(q), cols = mxGetN(q);
    if (cols != static_cast<std::size_t>(tree->ndim)) {
        mexPrintf("Points have wrong number of dimensions.\n");
        mexPrintf("Tree dimension = %d\n", tree->ndim);
        // The whole count, also past the range of an int.
        mexPrintf("Input array dimension = %llu\n", static_cast<unsigned long long>(cols));
        return;
    }
    const bool single = mxIsSingle(q);
    if (!single && !mxIsDouble(q)) {
        mexPrintf("Input points must be either sinlgle or double\n");
        return;
    }
    if (rows > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        mexPrintf("Input array must have fewer than 2^31 rows.\n");
        return;
    }
    // A sparse array stores only its non-zeros; the rows are read from its full copy.
    mxArray* stored = nullptr;
    q = mexhost::fullArray(q, &stored);
    const std::unique_ptr<mxArray, void (*)(mxArray*)> hold(stored, mxDestroyArray);

    mxArray* idx = mxCreateDoubleMatrix(rows, 1, mxREAL);
    mxArray* pts = nlhs > 1 ? mxCreateNumericMatrix(rows, cols, mxGetClassID(q), mxREAL) : nullptr;
    const bool answered = single
                              ? answer(*tree, static_cast<const float*>(mxGetData(q)), rows, mxGetPr(idx), pts)
                              : answer(*tree, static_cast<const double*>(mxGetData(q)), rows, mxGetPr(idx), pts);
    if (!answered) {
        mxDestroyArray(idx);
        if (pts) mxDestroyArray(pts);
        mexhost::printDamagedTree();
        return;
    }
    plhs[0] = idx;
    if (pts) plhs[1] = pts;
}
