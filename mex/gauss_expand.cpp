// [xc, A_k] = gauss_expand(x, w, sigma, ignored, K, p): the fast Gauss transform model of the sources
// x (one point per column) with weights w: K cluster centres and their expansion coefficients. The
// fourth argument is read and has no effect; the sixth is the expansion order.
#include <climits>
#include <cmath>

#include "gauss_expand.hpp"
#include "mexhost.hpp"

namespace {

const char* const kUsage = "Usage : v = gauss_expand(x  , [w] , [sigma] , [p] , [K] , [e] );";

// The number of clusters: argument 5 truncated toward zero, or trunc(sqrt(Nx)).
int clusterCount(int nrhs, const mxArray* prhs[], int Nx) {
    const double K = std::trunc(mexhost::optionalScalar(nrhs, prhs, 4, std::sqrt(double(Nx))));
    if (K > Nx) mexhost::raise("K must be <= Nx");
    if (!(K >= 1)) mexhost::raise("K must be >= 1");
    return static_cast<int>(K);
}

// The expansion order p, argument 6 truncated toward zero or 8, and its number of terms
// pd = nchoosek(p + d - 1, d). Every order below 1 builds the one constant term, so they all become 1.
int expansionOrder(int nrhs, const mxArray* prhs[], int d, int* pd) {
    const double order = std::trunc(mexhost::optionalScalar(nrhs, prhs, 5, 8.0));
    if (std::isnan(order)) mexhost::raise("order e must not be NaN");
    const int p = order < 1 ? 1 : order > INT_MAX ? INT_MAX : static_cast<int>(order);
    const long long top = static_cast<long long>(p) + d - 1;
    *pd = top > INT_MAX ? -1 : nchoosek(static_cast<int>(top), d);
    if (*pd < 0)
        mexhost::raise("order e = %.0f in d = %d dimensions needs too many terms: "
                       "nchoosek(e + d - 1 , d) must stay below 2^31",
                       order, d);
    return p;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1 || nrhs > 6) mexhost::raise("%s", kUsage);
    if (nlhs > 2) mexhost::raise("at most two outputs: xc and A_k");
    // x and w are read through their data, as doubles; the others by their value, of any real
    // numeric class (K = int32(3), sigma = single(0.5)).
    const char* names[6] = {"x", "w", "sigma", "p", "K", "e"};
    for (int i = 0; i < nrhs; ++i) {
        if (i < 2) mexhost::requireRealDouble(prhs[i], names[i]);
        else mexhost::requireRealNumeric(prhs[i], names[i]);
    }

    int dims[2];
    // A third dimension would hold points the counts leave out, or none at all behind d x Nx.
    if (mexhost::dimensions32(prhs[0], dims, 2, "x") > 2) mexhost::raise("x must be (d x Nx)");
    const int d = dims[0], Nx = dims[1];
    if (Nx == 0) mexhost::raise("x must hold at least one point (Nx = 0)");
    mexhost::product32(d, Nx, "x");
    const int first_terms = mexhost::count32(static_cast<std::size_t>(d) + 1, "x");

    const mxArray* weights = mexhost::optionalArgument(nrhs, prhs, 1);
    if (weights != nullptr && mxGetNumberOfElements(weights) < static_cast<std::size_t>(Nx))
        mexhost::raise("w has %llu elements, fewer than the %d points of x",
                       static_cast<unsigned long long>(mxGetNumberOfElements(weights)), Nx);
    const double sigma = mexhost::optionalScalar(nrhs, prhs, 2, 1.0);
    mexhost::optionalScalar(nrhs, prhs, 3, 0.0);  // read, and deliberately not used
    const int K = clusterCount(nrhs, prhs, Nx);
    int pd = 0;
    const int p = expansionOrder(nrhs, prhs, d, &pd);
    mexhost::product32(pd, K, "A_k");

    mxArray* xc = mxCreateDoubleMatrix(d, K, mxREAL);
    mxArray* A_k = mxCreateDoubleMatrix(pd, K, mxREAL);

    double* w = weights != nullptr ? mxGetPr(weights) : nullptr;
    double* ones = nullptr;
    if (w == nullptr) {
        ones = mexhost::allocate<double>(Nx, "w");
        for (int n = 0; n < Nx; ++n) ones[n] = 1.0;
        w = ones;
    }
    double* C_k = mexhost::allocate<double>(pd, "C_k");
    double* nearest_d2 = mexhost::allocate<double>(Nx, "x");
    double* scaled_diff = mexhost::allocate<double>(d, "x");
    double* monomials = mexhost::allocate<double>(pd, "A_k");
    int* center_index = mexhost::allocate<int>(K, "K");
    int* cluster_size = mexhost::allocate<int>(K, "K");
    int* cluster_of = mexhost::allocate<int>(Nx, "x");
    int* first_term = mexhost::allocate<int>(first_terms, "x");
    int* lead_exponent = mexhost::allocate<int>(pd, "A_k");

    gauss_expand(mxGetPr(prhs[0]), w, sigma, p, K, mxGetPr(xc), mxGetPr(A_k), d, Nx, center_index, cluster_of,
                 cluster_size, nearest_d2, C_k, first_term, lead_exponent, scaled_diff, monomials, pd);

    mxFree(C_k);
    mxFree(nearest_d2);
    mxFree(scaled_diff);
    mxFree(monomials);
    mxFree(center_index);
    mxFree(cluster_size);
    mxFree(cluster_of);
    mxFree(first_term);
    mxFree(lead_exponent);
    if (ones != nullptr) mxFree(ones);

    plhs[0] = xc;
    if (nlhs > 1) plhs[1] = A_k;
    else mxDestroyArray(A_k);
}
