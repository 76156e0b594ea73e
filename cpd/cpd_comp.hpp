// Expectation step of Coherent Point Drift: the sums of the posterior matrix of a Gaussian mixture
// centred on Y with one isotropic variance and a uniform outlier weight, without storing the matrix.
#ifndef QUOR_CPD_COMP_HPP
#define QUOR_CPD_COMP_HPP

// X is N-by-D and Y is M-by-D, column-major. P1 (M), PX (M-by-D) and L (1) must hold zeros on entry
// and are accumulated into; Pt1 (N) is assigned. Throws std::bad_alloc when the scratch memory of
// M + D doubles cannot be obtained, before any output is touched.
void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* P1, double* Pt1,
              double* PX, double* L, int N, int M, int D);

#endif
