// Random coordinates for the kernel tests.
#ifndef QUOR_TESTS_RANDOM_POINTS_HPP
#define QUOR_TESTS_RANDOM_POINTS_HPP

#include <cstddef>
#include <random>
#include <vector>

// n values drawn uniformly from [lo, hi).
inline std::vector<double> uniform(std::mt19937& rng, std::size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

#endif
