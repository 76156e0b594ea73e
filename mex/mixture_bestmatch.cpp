// match = mixture_bestmatch(X, Y, sigma2, w): for every point of Y, the row of X with the highest
// Coherent Point Drift posterior.
#include "cpd_bestmatch.hpp"
#include "cpd_gateway.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const mexhost::PointSetSizes size = mexhost::checkPointSets(
        nlhs, nrhs, prhs, {"X", "Y", "sigma2", "w"}, "usage: match = mixture_bestmatch(X, Y, sigma2, w)", 1,
        "at most one output: match");

    mxArray* match = mxCreateDoubleMatrix(size.M, 1, mxREAL);
    mexhost::runCore([&] {
        cpd_comp(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]), mxGetPr(match), size.N,
                 size.M, size.D);
    });
    plhs[0] = match;
}
