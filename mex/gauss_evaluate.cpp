// v = gauss_evaluate(y, xc, A_k, sigma, e): the fast Gauss transform model of gauss_expand (centres xc,
// coefficients A_k, built with the same sigma) at the targets y, one point per column. Clusters
// farther than sqrt(e) * sigma from a target are left out.
#include "gauss_evaluate.hpp"
#include "mexhost.hpp"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3 || nrhs > 5) mexhost::raise("Usage : v = gauss_evaluate(y , xc , A_k, [sigma] , [e] );");
    if (nlhs > 1) mexhost::raise("one output only: v");
    // The arrays are read through their data, as doubles; sigma and e by their value, of any real
    // numeric class.
    const char* names[5] = {"y", "xc", "A_k", "sigma", "e"};
    for (int i = 0; i < nrhs; ++i) {
        if (i < 3) mexhost::requireRealDouble(prhs[i], names[i]);
        else mexhost::requireRealNumeric(prhs[i], names[i]);
    }

    // Each array is a matrix: a third dimension would hold values the counts leave out, or none at
    // all behind the first two.
    int dims[2];
    if (mexhost::dimensions32(prhs[0], dims, 2, "y") > 2) mexhost::raise("y must be (d x Ny)");
    const int d = dims[0], Ny = dims[1];
    const bool xcMatrix = mexhost::dimensions32(prhs[1], dims, 2, "xc") == 2;
    const int K = dims[1];
    if (dims[0] != d || !xcMatrix) mexhost::raise("xc must be (d x K)");
    const bool akMatrix = mexhost::dimensions32(prhs[2], dims, 2, "A_k") == 2;
    const int pd = dims[0];
    if (dims[1] != K || !akMatrix) mexhost::raise("A_k must be (pd , K) where pd = nchoosek(p + d - 1 , d)");
    if (invnchoosek(d, pd) == 0)
        mexhost::raise("A_k must be (pd , K) where pd = nchoosek(p + d - 1 , d) for an order p >= 2; "
                       "no order gives pd = %d for d = %d",
                       pd, d);
    mexhost::product32(d, Ny, "y");
    const int first_terms = mexhost::count32(static_cast<std::size_t>(d) + 1, "y");
    mexhost::product32(d, K, "xc");
    mexhost::product32(pd, K, "A_k");
    const double sigma = mexhost::optionalScalar(nrhs, prhs, 3, 1.0);
    const double e = mexhost::optionalScalar(nrhs, prhs, 4, 10.0);

    mxArray* v = mxCreateDoubleMatrix(1, Ny, mxREAL);
    double* scaled_diff = mexhost::allocate<double>(d, "y");
    double* monomials = mexhost::allocate<double>(pd, "A_k");
    int* first_term = mexhost::allocate<int>(first_terms, "y");

    gauss_evaluate(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), Ny, K, d, sigma, e, pd, mxGetPr(v),
                   scaled_diff, monomials, first_term);

    mxFree(scaled_diff);
    mxFree(monomials);
    mxFree(first_term);
    plhs[0] = v;
}
