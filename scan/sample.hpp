// A volume sampled at points in the millimetres of its grid (grid.hpp), for warp_volume.
//
// A point is inside when its voxel coordinates u = q ./ spacing lie within [0, n - 1] on every axis
// (the box of the voxel centres, as MATLAB's interpn and scipy's map_coordinates with mode "constant"
// take it); every other point, NaN included, gets the fill value. Coordinates within 1e-9 voxel of a
// whole number count as that number, so that a map by whole voxels, or a rotation by quarter turns,
// lands on the voxel centres exactly despite the rounding of its arithmetic.
// - Nearest: the value of the voxel nearest the point (halves round up), unchanged.
// - Linear: trilinear interpolation, (1 - t) a + t b along x, then y, then z, in double precision;
//   an axis on which the point sits on a voxel centre (t = 0) takes that voxel's values alone, so
//   NaN neighbours do not spread there. Integer classes round the result to the nearest value (halves
//   away from zero, saturating, as the host converts), single rounds it to single.
#ifndef QUOR_SCAN_SAMPLE_HPP
#define QUOR_SCAN_SAMPLE_HPP

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "grid.hpp"

namespace Quor {
namespace Scan {

// A double as the class T, the way the host converts: integers round half away from zero and
// saturate (NaN gives 0); floating types round.
template <class T>
T fromDouble(double v) {
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(v);
    } else {
        if (std::isnan(v)) return T(0);
        const double r = std::round(v);
        if (r <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
        if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

template <class T>
class Sampler {
public:
    Sampler(const T* V, const Grid& g, bool linear, T fill) : V_(V), g_(g), linear_(linear), fill_(fill) {}

    // The sample at the point (x, y, z), millimetres.
    T operator()(double x, double y, double z) const {
        double u[3] = {x / g_.spacing[0], y / g_.spacing[1], z / g_.spacing[2]};
        for (int d = 0; d < 3; ++d) {
            const double r = std::floor(u[d] + 0.5);
            if (std::fabs(u[d] - r) <= 1e-9) u[d] = r;
            if (!(u[d] >= 0 && u[d] <= static_cast<double>(g_.n[d]) - 1)) return fill_;
        }
        if (!linear_) {
            return V_[g_.index(static_cast<std::size_t>(u[0] + 0.5), static_cast<std::size_t>(u[1] + 0.5),
                               static_cast<std::size_t>(u[2] + 0.5))];
        }
        // The voxel at or below the point and the next one along each axis (itself at t = 0, so
        // that the last voxel never reads beyond the volume).
        std::size_t lo[3], hi[3];
        double t[3];
        for (int d = 0; d < 3; ++d) {
            const double f = std::floor(u[d]);
            lo[d] = static_cast<std::size_t>(f);
            t[d] = u[d] - f;
            hi[d] = t[d] > 0 ? lo[d] + 1 : lo[d];
        }
        auto at = [&](std::size_t i, std::size_t j, std::size_t k) {
            return static_cast<double>(V_[g_.index(i, j, k)]);
        };
        auto line = [&](std::size_t j, std::size_t k) {
            const double a = at(lo[0], j, k);
            return t[0] == 0 ? a : a * (1 - t[0]) + at(hi[0], j, k) * t[0];
        };
        auto face = [&](std::size_t k) {
            const double a = line(lo[1], k);
            return t[1] == 0 ? a : a * (1 - t[1]) + line(hi[1], k) * t[1];
        };
        double v = face(lo[2]);
        if (t[2] != 0) v = v * (1 - t[2]) + face(hi[2]) * t[2];
        return fromDouble<T>(v);
    }

private:
    const T* V_;
    Grid g_;
    bool linear_;
    T fill_;
};

}  // namespace Scan
}  // namespace Quor

#endif
