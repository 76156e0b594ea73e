// t = orthindex(points), t = orthindex(), t = orthindex(s): the kd-tree object of class "orthindex",
// a structure whose one field "tree" holds the serialized tree as a uint8 column.
#include <cstdint>
#include <limits>

#include "mexhost.hpp"
#include "orthindex.hpp"

namespace {

const char* kFields[1] = {"tree"};

// The object over a new structure whose "tree" is `bytes` (left empty when null).
mxArray* treeObject(mxArray* bytes) {
    mxArray* s = mxCreateStructMatrix(1, 1, 1, kFields);
    if (bytes) mxSetFieldByNumber(s, 0, 0, bytes);
    return mexhost::makeObject(s, "orthindex");
}

// The serialized tree of the rows of a numeric matrix, or null after printing why there is none.
mxArray* buildTree(const mxArray* points) {
    if (mxGetNumberOfDimensions(points) != 2) {
        mexPrintf("Input array must be of size (npoints X ndim).\n");
        return nullptr;
    }
    const std::size_t rows = mxGetM(points), cols = mxGetN(points);
    if (rows == 0 || cols == 0) {
        mexPrintf("Input array must hold at least one point and one dimension.\n");
        return nullptr;
    }
    // 4 * (npoints * ndim + 8 * npoints) + 8 bytes, and every count inside, must fit a 32-bit int.
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    if (rows > limit / 36 || cols > limit / 4 || (rows * cols + 8 * rows) > (limit - 8) / 4) {
        mexPrintf("Input array is too large: a tree must stay below 2^31 bytes.\n");
        return nullptr;
    }
    const int npoints = static_cast<int>(rows), ndim = static_cast<int>(cols);

    // Column-major npoints x ndim transposed is point after point; the tree stores float32.
    mxArray* stored = nullptr;
    mxArray* in = const_cast<mxArray*>(mexhost::fullArray(points, &stored));
    mxArray* columns = nullptr;
    mexCallMATLAB(1, &columns, 1, &in, "transpose");
    if (stored) mxDestroyArray(stored);
    if (!mxIsSingle(columns)) {
        mxArray* single = nullptr;
        mexCallMATLAB(1, &single, 1, &columns, "single");
        mxDestroyArray(columns);
        columns = single;
    }
    mxArray* bytes =
        mxCreateNumericMatrix(OrthIndex::get_serialize_length(npoints, ndim), 1, mxUINT8_CLASS, mxREAL);
    // Memory exhaustion in the build propagates as std::bad_alloc, which both hosts report as an
    // out-of-memory error (and they release the arrays of the call).
    {
        OrthIndex tree;
        tree.create(static_cast<const float*>(mxGetData(columns)), npoints, ndim, mxGetData(bytes));
    }
    mxDestroyArray(columns);
    return bytes;
}

}  // namespace

void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 0) {
        plhs[0] = treeObject(nullptr);
        return;
    }
    const mxArray* a = prhs[0];
    if (mxIsNumeric(a)) {
        if (mxArray* bytes = buildTree(a)) plhs[0] = treeObject(bytes);
        return;
    }
    if (!mxIsStruct(a)) {
        mexPrintf("Must input a numeric Array.\n");
        return;
    }
    // Octave's mxGetField reads past an empty structure array: look at element 0 only if it exists.
    const mxArray* tree = mxIsEmpty(a) ? nullptr : mxGetField(a, 0, "tree");
    // Both hosts fix the fields of a class with its first object: a structure with more fields
    // would be refused by "class", or made the first object and every object built later refused.
    if (!tree || mxGetClassID(tree) != mxUINT8_CLASS || mxGetNumberOfFields(a) != 1) {
        mexPrintf("Invalid structure\n");
        return;
    }
    plhs[0] = mexhost::makeObject(mxDuplicateArray(a), "orthindex");
}
