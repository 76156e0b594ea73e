// Transformations found by Coherent Point Drift, applied to a point set: the rigid family (scale times
// points times matrix plus translation) and the nonrigid map (Gaussian radial basis functions centred
// on the moving points of the registration, evaluated in its normalised coordinates).
#ifndef QUOR_CPD_WARP_HPP
#define QUOR_CPD_WARP_HPP

// Both take the points Z, M-by-D column-major, and return a new M-by-D array (array new; the caller
// releases it with delete[]). They throw std::bad_alloc when memory cannot be obtained, and release
// what they hold.

// s Z R + 1 t': the points, as rows, times R itself (D-by-D), plus the translation t (D).
double* warp_points_rigid(const double* Z, unsigned M, unsigned D, double s, const double* R, const double* t);

// xd + (xscale / yscale) (Z(i,:) - yd) + xscale sum over k of exp(-|Z(i,:) - Yorig(k,:)|^2 / (2 (beta
// yscale)^2)) W(k,:), for the K centres Yorig and weights W (both K-by-D); xd and yd hold D values.
// s is not used.
double* warp_points_nonrigid(const double* Z, unsigned M, unsigned D, unsigned K, double beta, const double* W,
                             const double* Yorig, double s, const double* xd, const double* yd, double xscale,
                             double yscale);

#endif
