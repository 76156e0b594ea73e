// [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff): the expectation-step sums of Coherent
// Point Drift, without the pairs whose kernel value lies below the cut-off.
#include "cpd_estep_cut.hpp"
#include "mexhost.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const mexhost::PointSetSizes size = mexhost::checkPointSets(
        nlhs, nrhs, prhs, {"X", "Y", "sigma2", "w", "cutoff"},
        "usage: [P1, Pt1, PX, L] = mixture_estep_cut(X, Y, sigma2, w, cutoff)", 4,
        "at most four outputs: P1, Pt1, PX and L");
    const int N = size.N, M = size.M, D = size.D;

    mxArray* P1 = mxCreateDoubleMatrix(M, 1, mxREAL);
    mxArray* Pt1 = mxCreateDoubleMatrix(N, 1, mxREAL);
    mxArray* PX = mxCreateDoubleMatrix(M, D, mxREAL);
    mxArray* L = mxCreateDoubleMatrix(1, 1, mxREAL);
    mexhost::runCore([&] {
        cpd_comp(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]), mxGetPr(P1),
                 mxGetPr(Pt1), mxGetPr(PX), mxGetPr(L), N, M, D, mxGetPr(prhs[4]));
    });

    mxArray* const outputs[4] = {P1, Pt1, PX, L};
    mexhost::assignOutputs(nlhs, plhs, outputs, 4);
}
