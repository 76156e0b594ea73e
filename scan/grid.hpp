// The voxel grid of a volume and boxes of it. Voxel (i, j, k), counted from 0, sits at
// (i s[0], j s[1], k s[2]) millimetres: the frame of the toolbox's volume functions, in which a
// volume's voxel (1, 1, 1) is the origin. Voxels run x fastest, then y, then z.
#ifndef QUOR_SCAN_GRID_HPP
#define QUOR_SCAN_GRID_HPP

#include <cstddef>

namespace Quor {
namespace Scan {

struct Grid {
    std::size_t n[3];
    double spacing[3];
    std::size_t voxels() const { return n[0] * n[1] * n[2]; }
    std::size_t index(std::size_t i, std::size_t j, std::size_t k) const { return i + n[0] * (j + n[1] * k); }
};

// The voxels [lo[d], hi[d]) along each axis d.
struct Box {
    std::size_t lo[3];
    std::size_t hi[3];
    std::size_t extent(int d) const { return hi[d] - lo[d]; }
    std::size_t voxels() const { return extent(0) * extent(1) * extent(2); }
};

}  // namespace Scan
}  // namespace Quor

#endif
