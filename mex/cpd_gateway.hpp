// What the gateways of the CPD posterior functions (mixture_estep, mixture_estep_cut,
// mixture_bestmatch) share: the check of a call over the point sets X and Y and its scalars, and the
// outputs of the posterior sums.
#ifndef QUOR_MEX_CPD_GATEWAY_HPP
#define QUOR_MEX_CPD_GATEWAY_HPP

#include <cstddef>
#include <initializer_list>

#include "mexhost.hpp"

namespace mexhost {

// The sizes of a call of a CPD posterior function: X is N-by-D, Y is M-by-D.
struct PointSetSizes {
    int N, M, D;
};

// Checks a call of a CPD posterior function, whose inputs are X, Y and then scalars (named in
// `inputs`, in order) and which gives at most `maxOutputs` outputs. Raises `usage` unless exactly
// these inputs are given, `outputs` when more outputs are requested, and a clear error when an input
// is not a real, full double array, a scalar has no element, Y has another column count than X, or a
// size does not fit the 32-bit counts of the kernels.
inline PointSetSizes checkPointSets(int nlhs, int nrhs, const mxArray* prhs[],
                                    std::initializer_list<const char*> inputs, const char* usage, int maxOutputs,
                                    const char* outputs) {
    // Too many inputs are refused too: mixture_estep(X, Y, sigma2, w, cutoff) would otherwise drop the
    // cut-off without a word.
    if (nrhs != static_cast<int>(inputs.size())) raise("%s", usage);
    if (nlhs > maxOutputs) raise("%s", outputs);
    const char* const* name = inputs.begin();
    for (std::size_t i = 0; i < inputs.size(); ++i) requireRealDouble(prhs[i], name[i]);
    for (std::size_t i = 2; i < inputs.size(); ++i)
        if (mxIsEmpty(prhs[i])) raise("%s must not be empty", name[i]);

    PointSetSizes size;
    size.N = count32(mxGetM(prhs[0]), name[0]);
    size.D = count32(mxGetN(prhs[0]), name[0]);
    size.M = count32(mxGetM(prhs[1]), name[1]);
    if (mxGetN(prhs[1]) != mxGetN(prhs[0]))
        raise("%s must have as many columns as %s (%d), not %llu", name[1], name[0], size.D,
              static_cast<unsigned long long>(mxGetN(prhs[1])));
    product32(size.N, size.D, name[0]);
    product32(size.M, size.D, name[1]);
    return size;
}

// The outputs of the CPD posterior sums: creates P1 (M-by-1), Pt1 (N-by-1), PX (M-by-D) and L (1-by-1),
// zero-filled, runs `kernel(P1, Pt1, PX, L)` on their data under runCore, and hands them to the
// requested slots.
template <class Kernel>
void posteriorSums(int nlhs, mxArray* plhs[], const PointSetSizes& size, Kernel kernel) {
    mxArray* const outputs[4] = {mxCreateDoubleMatrix(size.M, 1, mxREAL), mxCreateDoubleMatrix(size.N, 1, mxREAL),
                                 mxCreateDoubleMatrix(size.M, size.D, mxREAL), mxCreateDoubleMatrix(1, 1, mxREAL)};
    runCore([&] { kernel(mxGetPr(outputs[0]), mxGetPr(outputs[1]), mxGetPr(outputs[2]), mxGetPr(outputs[3])); });
    assignOutputs(nlhs, plhs, outputs, 4);
}

}  // namespace mexhost

#endif
