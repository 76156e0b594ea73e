// The kd-tree queries over column-major arrays, the way the hosts hold query points, boxes and
// coordinates: what orthindex_nearest and orthindex_range read and write, kept here so that the
// fuzzing harness runs the very same code.
#ifndef QUOR_SPATIAL_ORTHINDEX_COLUMNS_HPP
#define QUOR_SPATIAL_ORTHINDEX_COLUMNS_HPP

#include <cstddef>
#include <cstdint>

#include "orthindex.hpp"

namespace orthindex_columns {

// The exact closest tree point of every row of the rows x ndim array q (rows < 2^31), each row
// rounded to float32: found[i] for row i. Returns 0, or -1 once a walk met a damaged tree (found
// is then incomplete).
template <class T>
int closest_rows(OrthIndex& tree, const T* q, std::size_t rows, int32_t* found) {
    const int ndim = tree.ndim;
    const auto fetch = [&](int i, float* query) {
        for (int k = 0; k < ndim; ++k) query[k] = static_cast<float>(q[i + k * rows]);
    };
    return tree.closest_points(static_cast<int>(rows), fetch, found);
}

// Box b of the n boxes of an n x ndim x 2 array r (one ndim x 2 box when n is 1) into `bounds`,
// lower and upper bound per dimension: the lower bound of dimension k at element b + k*n, the
// upper at b + (ndim + k)*n, rounded to float32.
template <class T>
void box_bounds(const T* r, std::size_t b, std::size_t n, int ndim, float* bounds) {
    for (int k = 0; k < ndim; ++k) {
        bounds[2 * k] = static_cast<float>(r[b + k * n]);
        bounds[2 * k + 1] = static_cast<float>(r[b + (ndim + k) * n]);
    }
}

// The coordinates of tree point `point` into row i of the rows x ndim array out.
template <class T>
void point_row(const OrthIndex& tree, int32_t point, T* out, std::size_t i, std::size_t rows) {
    const float* x = tree.points + static_cast<std::size_t>(point) * tree.ndim;
    for (int k = 0; k < tree.ndim; ++k) out[i + k * rows] = static_cast<T>(x[k]);
}

}  // namespace orthindex_columns

#endif
