// Fast Gauss transform, model evaluation: sums the truncated expansions that gauss_expand built, over
// every cluster whose centre lies within sqrt(e) * sigma of the target.
#ifndef QUOR_GAUSS_GAUSS_EVALUATE_HPP
#define QUOR_GAUSS_GAUSS_EVALUATE_HPP

// v[m] for each of the Ny targets (columns of the d-by-Ny y), from the d-by-K centres xc and the
// pd-by-K coefficients A_k; a cluster with |y - xc(k)|^2 / sigma^2 > e contributes nothing. Scratch:
// scaled_diff d doubles, monomials pd doubles, first_term d + 1 ints. Returns false, leaving v
// untouched, when no order p >= 2 has pd terms in d dimensions (see invnchoosek).
bool gauss_evaluate(const double* y, const double* xc, const double* A_k, int Ny, int K, int d, double sigma,
                    double e, int pd, double* v, double* scaled_diff, double* monomials, int* first_term);

// The smallest order p >= 2 with nchoosek(p + d - 1, d) == pd, or 0 when there is none. Exact for
// every int input, and stops as soon as the term count passes pd.
int invnchoosek(int d, int pd);

#endif
