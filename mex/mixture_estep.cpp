// [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w): the expectation-step sums of Coherent Point Drift.
#include "cpd_comp.hpp"
#include "cpd_gateway.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const mexhost::PointSetSizes size = mexhost::checkPointSets(
        nlhs, nrhs, prhs, {"X", "Y", "sigma2", "w"}, "usage: [P1, Pt1, PX, L] = mixture_estep(X, Y, sigma2, w)", 4,
        "at most four outputs: P1, Pt1, PX and L");
    mexhost::posteriorSums(nlhs, plhs, size, [&](double* P1, double* Pt1, double* PX, double* L) {
        cpd_comp(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]), P1, Pt1, PX, L, size.N,
                 size.M, size.D);
    });
}
