#include "surface.hpp"

#include <cstdint>
#include <limits>

namespace Quor {
namespace Scan {

namespace {

constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
constexpr int kCellBits = 21;  // cells per axis below 2^21: three of them pack into one 64-bit key

// The occupied cells of a cubic grid of cell size `cell` over points, in an open-addressing table.
class Cells {
public:
    Cells(const double* P, std::size_t N, const double* origin)
        : P_(P),
          N_(N),
          origin_(origin),
          mask_(tableSize(N) - 1),
          keys_(mask_ + 1),
          best_(mask_ + 1),
          distance_(mask_ + 1) {}

    // The number of occupied cells, counting no further than `limit` + 1.
    std::size_t count(double cell, std::size_t limit) {
        std::fill(keys_.begin(), keys_.end(), kEmpty);
        std::size_t occupied = 0;
        for (std::size_t r = 0; r < N_ && occupied <= limit; ++r) {
            if (slot(keyOf(r, cell)) == kNew) ++occupied;
        }
        return occupied;
    }

    // The point nearest the centre of each occupied cell (the first such row on ties), ascending.
    std::vector<std::size_t> representatives(double cell) {
        std::fill(keys_.begin(), keys_.end(), kEmpty);
        for (std::size_t r = 0; r < N_; ++r) {
            const std::uint64_t key = keyOf(r, cell);
            double d2 = 0;
            for (int d = 0; d < 3; ++d) {
                const std::uint64_t c = (key >> (kCellBits * d)) & ((std::uint64_t(1) << kCellBits) - 1);
                const double centre = origin_[d] + (static_cast<double>(c) + 0.5) * cell;
                const double e = P_[r + d * N_] - centre;
                d2 += e * e;
            }
            const std::size_t s = find(key);
            if (keys_[s] == kEmpty) {
                keys_[s] = key;
                best_[s] = r;
                distance_[s] = d2;
            } else if (d2 < distance_[s]) {
                best_[s] = r;
                distance_[s] = d2;
            }
        }
        std::vector<std::size_t> kept;
        for (std::size_t s = 0; s <= mask_; ++s)
            if (keys_[s] != kEmpty) kept.push_back(best_[s]);
        std::sort(kept.begin(), kept.end());
        return kept;
    }

private:
    static constexpr std::size_t kNew = ~std::size_t(0);

    static std::size_t tableSize(std::size_t N) {
        std::size_t size = 16;
        while (size < 2 * N) size *= 2;
        return size;
    }

    std::uint64_t keyOf(std::size_t r, double cell) const {
        std::uint64_t key = 0;
        for (int d = 0; d < 3; ++d) {
            const double c = std::floor((P_[r + d * N_] - origin_[d]) / cell);
            const double top = static_cast<double>((std::uint64_t(1) << kCellBits) - 1);
            key |= static_cast<std::uint64_t>(std::min(std::max(c, 0.0), top)) << (kCellBits * d);
        }
        return key;
    }

    std::size_t find(std::uint64_t key) const {
        std::size_t s = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
        while (keys_[s] != kEmpty && keys_[s] != key) s = (s + 1) & mask_;
        return s;
    }

    // Inserts the key; kNew when it was not there yet.
    std::size_t slot(std::uint64_t key) {
        const std::size_t s = find(key);
        if (keys_[s] == key) return s;
        keys_[s] = key;
        return kNew;
    }

    const double* P_;
    std::size_t N_;
    const double* origin_;
    std::size_t mask_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::size_t> best_;
    std::vector<double> distance_;
};

}  // namespace

std::vector<std::size_t> thinPoints(const double* P, std::size_t N, std::size_t count) {
    std::vector<std::size_t> all;
    if (count >= N) {
        all.resize(N);
        for (std::size_t r = 0; r < N; ++r) all[r] = r;
        return all;
    }
    if (count == 0) return all;
    double origin[3], extent = 0;
    for (int d = 0; d < 3; ++d) {
        const double* c = P + d * N;
        const auto mm = std::minmax_element(c, c + N);
        origin[d] = *mm.first;
        extent = std::max(extent, *mm.second - *mm.first);
    }
    Cells cells(P, N, origin);
    // The smallest cell: 2^20 cells across the widest extent, within the keys' 21 bits per axis.
    const double smallest = extent > 0 ? extent / double(1 << 20) : 1.0;
    if (extent == 0 || cells.count(smallest, count) <= count) return cells.representatives(smallest);
    // A surface of area A fills about A / cell^2 cells: start there and bracket.
    double lo = smallest, hi = std::max(extent / std::sqrt(static_cast<double>(count)), smallest);
    while (cells.count(hi, count) > count) {
        lo = hi;
        hi *= 2;
    }
    // Bisection in the logarithm of the cell size; the count at `hi` never exceeds `count`. It stops
    // once a cell size keeps 99.5 % of `count` points or the bracket is closed to a millionth.
    for (int step = 0; step < 60 && hi > lo * (1 + 1e-6); ++step) {
        const double mid = std::sqrt(lo * hi);
        const std::size_t c = cells.count(mid, count);
        if (c > count) {
            lo = mid;
        } else {
            hi = mid;
            if (static_cast<double>(c) >= 0.995 * static_cast<double>(count)) break;
        }
    }
    return cells.representatives(hi);
}

}  // namespace Scan
}  // namespace Quor
