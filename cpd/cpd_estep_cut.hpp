// Expectation step of Coherent Point Drift with a cut-off: the posterior sums of cpd_comp, but every
// kernel value below the cut-off is dropped (tested in the log domain, before any exponential), and
// an outlier weight of 0 is replaced by 1e-8 so that no row's denominator vanishes.
#ifndef QUOR_CPD_ESTEP_CUT_HPP
#define QUOR_CPD_ESTEP_CUT_HPP

// X is N-by-D and Y is M-by-D, column-major. P1 (M), PX (M-by-D) and L (1) must hold zeros on entry
// and are accumulated into; Pt1 (N) is assigned. sigma2, w and cutoff are read, never written.
// Throws std::bad_alloc when the scratch row of M doubles cannot be obtained, before any output is
// touched.
void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* P1, double* Pt1,
              double* PX, double* L, int N, int M, int D, const double* cutoff);

#endif
