// [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w): the expectation-step sums of Coherent Point Drift.
#include <new>

#include "cpd_comp.hpp"
#include "mexhost.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 4) mexhost::raise("usage: [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)");
    if (nlhs > 4) mexhost::raise("at most four outputs: P1, Pt1, PX and L");
    const char* names[4] = {"X", "Y", "sigma2", "w"};
    for (int i = 0; i < 4; ++i) mexhost::requireRealDouble(prhs[i], names[i]);
    if (mxIsEmpty(prhs[2])) mexhost::raise("sigma2 must not be empty");
    if (mxIsEmpty(prhs[3])) mexhost::raise("w must not be empty");

    const int N = mexhost::count32(mxGetM(prhs[0]), "X");
    const int D = mexhost::count32(mxGetN(prhs[0]), "X");
    const int M = mexhost::count32(mxGetM(prhs[1]), "Y");
    if (mxGetN(prhs[1]) != mxGetN(prhs[0]))
        mexhost::raise("Y must have as many columns as X (%d), not %lu", D,
                       static_cast<unsigned long>(mxGetN(prhs[1])));
    mexhost::product32(N, D, "X");
    mexhost::product32(M, D, "Y");

    mxArray* P1 = mxCreateDoubleMatrix(M, 1, mxREAL);
    mxArray* Pt1 = mxCreateDoubleMatrix(N, 1, mxREAL);
    mxArray* PX = mxCreateDoubleMatrix(M, D, mxREAL);
    mxArray* L = mxCreateDoubleMatrix(1, 1, mxREAL);

    bool allocated = true;
    try {
        cpd_comp(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]), mxGetPr(P1),
                 mxGetPr(Pt1), mxGetPr(PX), mxGetPr(L), N, M, D);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) mexErrMsgTxt("Unknown Error\n");

    mxArray* outputs[4] = {P1, Pt1, PX, L};
    const int assigned = nlhs < 1 ? 1 : nlhs;
    for (int i = 0; i < 4; ++i) {
        if (i < assigned) plhs[i] = outputs[i];
        else mxDestroyArray(outputs[i]);
    }
}
