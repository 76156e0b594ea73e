// The two 256 x 256 x 256 single-precision volumes the volume benchmarks time, each as compressible
// as the scans it stands for:
//   smooth:  a CT-like body in integer steps with noise, filling the cube (3 % zeros);
//   zeros75: a head-like ellipsoid with smooth texture in quarter steps on a zero background (75 %
//            zeros), as skull-stripped or masked volumes are.
#ifndef QUOR_BENCH_BENCH_VOLUMES_HPP
#define QUOR_BENCH_BENCH_VOLUMES_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace benchvolumes {

constexpr unsigned kSide = 256;
constexpr std::size_t kVoxels = std::size_t(kSide) * kSide * kSide;

const char* const kKinds[] = {"smooth", "zeros75"};

inline std::vector<float> smooth() {
    std::vector<float> v(kVoxels);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (unsigned z = 0; z < kSide; ++z)
        for (unsigned y = 0; y < kSide; ++y)
            for (unsigned x = 0; x < kSide; ++x) {
                const double r = std::hypot(std::hypot(x - 128.0, y - 128.0), (z - 128.0) * 1.2);
                const double body = r < 100 ? 1000.0 + 40.0 * std::sin(x / 9.0) * std::cos(y / 13.0) : 0.0;
                v[x + kSide * (y + std::size_t(kSide) * z)] = static_cast<float>(std::round(body + noise(rng)));
            }
    return v;
}

inline std::vector<float> zeros75() {
    std::vector<float> v(kVoxels);
    std::uint32_t state = 1;
    std::size_t i = 0;
    for (unsigned z = 0; z < kSide; ++z)
        for (unsigned y = 0; y < kSide; ++y)
            for (unsigned x = 0; x < kSide; ++x, ++i) {
                const double dx = (x - 128.0) / 90.0, dy = (y - 128.0) / 110.0, dz = (z - 128.0) / 100.0;
                const double r2 = dx * dx + dy * dy + dz * dz;
                state = state * 1664525u + 1013904223u;
                const double noise = (state >> 28) / 4.0;
                const double tissue = 600.0 + 200.0 * std::sin(x / 7.0) * std::cos(y / 9.0) + noise;
                v[i] = r2 < 1.0 ? static_cast<float>(std::round(4.0 * tissue) / 4.0) : 0.0f;
            }
    return v;
}

inline std::vector<float> make(const std::string& kind) { return kind == "smooth" ? smooth() : zeros75(); }

}  // namespace benchvolumes

#endif
