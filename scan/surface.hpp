// Points on the boundary surface of a volume, in the millimetres of its grid (grid.hpp):
// - isoPoints: where the volume crosses a level. Inside is value >= level, outside value < level;
//   on every edge between neighbouring voxels (along x, y or z) that joins an inside voxel to an
//   outside one, the point where the straight line between their values meets the level (the
//   vertices of marching cubes). A voxel whose value is the level itself is the point, once, when it
//   has an outside neighbour. NaN and infinite voxels are neither inside nor outside: no edge that
//   touches one gives a point.
// - labelPoints: where the voxels of a label meet the others: the middle of every edge that joins a
//   voxel of the label to one that is not.
// Both return the points as x, y, z triples in scan order (z slowest; per voxel, itself, then its
// edges to +x, +y and +z), the same for any number of threads.
// thinPoints keeps at most `count` of a point set, spread evenly: one per occupied cell of a cubic
// grid whose cell size is the smallest (found by bisection) that leaves no more than `count` cells
// occupied, each cell's point the one nearest the cell's centre.
#ifndef QUOR_SCAN_SURFACE_HPP
#define QUOR_SCAN_SURFACE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "grid.hpp"
#include "parallel.hpp"

namespace Quor {
namespace Scan {

namespace detail {

// Voxels per chunk of the threads' fixed partition: whole z planes.
constexpr std::size_t kSurfaceChunkVoxels = std::size_t(1) << 18;

// Scans the planes [k0, k1) with Rule, which says for a value: inside (1), outside (0) or neither
// (-1) (`side`), whether an inside value is the point itself (`atLevel`), and where an edge between
// an inside and an outside value crosses (`crossing`, from the first value, or a negative number for
// no point).
template <class T, class Rule>
void scanPlanes(const T* V, const Grid& g, const Rule& rule, std::size_t k0, std::size_t k1,
                std::vector<double>& out) {
    const std::size_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
    const std::size_t plane = nx * ny;
    const double sx = g.spacing[0], sy = g.spacing[1], sz = g.spacing[2];
    auto emit = [&out](double x, double y, double z) {
        out.push_back(x);
        out.push_back(y);
        out.push_back(z);
    };
    for (std::size_t k = k0; k < k1; ++k) {
        for (std::size_t j = 0; j < ny; ++j) {
            const T* row = V + nx * (j + ny * k);
            const T* up = j + 1 < ny ? row + nx : nullptr;
            const T* above = k + 1 < nz ? row + plane : nullptr;
            for (std::size_t i = 0; i < nx; ++i) {
                const T v = row[i];
                const int side = rule.side(v);
                if (side < 0) continue;
                if (Rule::kHasLevel && side == 1 && rule.atLevel(v)) {
                    const bool outside =
                        (i > 0 && rule.side(row[i - 1]) == 0) || (i + 1 < nx && rule.side(row[i + 1]) == 0) ||
                        (j > 0 && rule.side(row[i - nx]) == 0) || (up != nullptr && rule.side(up[i]) == 0) ||
                        (k > 0 && rule.side(row[i - plane]) == 0) ||
                        (above != nullptr && rule.side(above[i]) == 0);
                    if (outside)
                        emit(static_cast<double>(i) * sx, static_cast<double>(j) * sy,
                             static_cast<double>(k) * sz);
                }
                // The edge to the neighbour w, one voxel along (di, dj, dk).
                auto edge = [&](T w, double di, double dj, double dk) {
                    const int other = rule.side(w);
                    if (other < 0 || other == side) return;
                    const double t = rule.crossing(v, w);
                    if (t >= 0)
                        emit((static_cast<double>(i) + di * t) * sx, (static_cast<double>(j) + dj * t) * sy,
                             (static_cast<double>(k) + dk * t) * sz);
                };
                if (i + 1 < nx) edge(row[i + 1], 1, 0, 0);
                if (up != nullptr) edge(up[i], 0, 1, 0);
                if (above != nullptr) edge(above[i], 0, 0, 1);
            }
        }
    }
}

// The planes of the grid in chunks on `threads` threads, the chunks' points joined in order.
template <class T, class Rule>
std::vector<double> scanVolume(const T* V, const Grid& g, const Rule& rule, int threads) {
    const std::size_t plane = std::max<std::size_t>(g.n[0] * g.n[1], 1);
    const std::size_t grain = std::max<std::size_t>(kSurfaceChunkVoxels / plane, 1);
    const std::size_t chunks = Reg::chunkCount(g.n[2], grain);
    std::vector<std::vector<double>> parts(chunks);
    if (g.voxels() > 0) {
        Reg::parallelFor(g.n[2], grain, threads, [&](std::size_t c, std::size_t k0, std::size_t k1) {
            scanPlanes(V, g, rule, k0, k1, parts[c]);
        });
    }
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    std::vector<double> points;
    points.reserve(total);
    for (const auto& p : parts) points.insert(points.end(), p.begin(), p.end());
    return points;
}

template <class T>
struct LevelRule {
    static constexpr bool kHasLevel = true;
    double level;
    int side(T v) const {
        const double x = static_cast<double>(v);
        if (!std::isfinite(x)) return -1;
        return x >= level ? 1 : 0;
    }
    bool atLevel(T v) const { return static_cast<double>(v) == level; }
    // Where the values a (at t = 0) and b (at t = 1) meet the level; an end at the level itself is
    // the voxel's own point, not the edge's.
    double crossing(T a, T b) const {
        const double x = static_cast<double>(a), y = static_cast<double>(b);
        if (x == level || y == level) return -1;
        return (level - x) / (y - x);
    }
};

template <class T>
struct LabelRule {
    static constexpr bool kHasLevel = false;
    T label;
    int side(T v) const { return v == label ? 1 : 0; }
    bool atLevel(T) const { return false; }
    double crossing(T, T) const { return 0.5; }
};

}  // namespace detail

template <class T>
std::vector<double> isoPoints(const T* V, const Grid& g, double level, int threads) {
    return detail::scanVolume(V, g, detail::LevelRule<T>{level}, threads);
}

template <class T>
std::vector<double> labelPoints(const T* V, const Grid& g, T label, int threads) {
    return detail::scanVolume(V, g, detail::LabelRule<T>{label}, threads);
}

// The rows (ascending) of the N-by-3 column-major points P that thinning to `count` keeps.
std::vector<std::size_t> thinPoints(const double* P, std::size_t N, std::size_t count);

}  // namespace Scan
}  // namespace Quor

#endif
