// Best correspondence of Coherent Point Drift: for every centroid of Y, the point of X with the
// highest posterior, the posterior of cpd_comp with the variance widened by 0.001 and a vanishing
// outlier term replaced by 1e-10.
#ifndef QUOR_CPD_BESTMATCH_HPP
#define QUOR_CPD_BESTMATCH_HPP

// X is N-by-D and Y is M-by-D, column-major. match (M) receives, as doubles, the row numbers of X
// counted from 1; it must hold zeros on entry (it is left so when N is 0). Among equal posteriors the
// lowest row wins, and a NaN posterior never replaces a stored one. Throws std::bad_alloc when the
// scratch memory of 2 M doubles cannot be obtained, before match is touched.
void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* match, int N, int M,
              int D);

#endif
