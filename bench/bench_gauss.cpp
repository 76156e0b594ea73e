// The fast Gauss transform against the direct sum it approximates: 100 000 unit-weight sources and
// 100 000 targets uniform in the unit square, sigma = 0.1, the defaults of the MATLAB functions
// (K = trunc(sqrt(Nx)) = 316 clusters, order 8, cut-off e = 10). The direct sum is the double loop
// with one exp per source-target pair. BM_fgt (model plus evaluation) reports the largest relative
// error over all targets against the direct sum as the counter max_rel_err.
//
// Run (the direct sum takes tens of seconds per repetition):
//   build/bench/bench_gauss --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gauss_evaluate.hpp"
#include "gauss_expand.hpp"

namespace {

constexpr int kN = 100000, kD = 2, kP = 8;
constexpr double kSigma = 0.1, kE = 10.0;
const int kK = static_cast<int>(std::sqrt(static_cast<double>(kN)));

struct Data {
    std::vector<double> x, y, w;
    Data() : x(kN * kD), y(kN * kD), w(kN, 1.0) {
        std::mt19937 rng(6);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (double& v : x) v = u(rng);
        for (double& v : y) v = u(rng);
    }
};

const Data& data() {
    static const Data d;
    return d;
}

// The model and the scratch arrays that the MATLAB functions allocate on every call.
struct Model {
    int pd = nchoosek(kP + kD - 1, kD);
    std::vector<double> xc, A_k, nearest_d2, C_k, scaled_diff, monomials;
    std::vector<int> center_index, cluster_of, cluster_size, first_term, lead_exponent;

    void expand(const Data& d) {
        xc.assign(kD * kK, 0.0);
        A_k.assign(static_cast<std::size_t>(pd) * kK, 0.0);
        nearest_d2.assign(kN, 0.0);
        C_k.assign(pd, 0.0);
        scaled_diff.assign(kD, 0.0);
        monomials.assign(pd, 0.0);
        center_index.assign(kK, 0);
        cluster_of.assign(kN, 0);
        cluster_size.assign(kK, 0);
        first_term.assign(kD + 1, 0);
        lead_exponent.assign(pd, 0);
        gauss_expand(d.x.data(), d.w.data(), kSigma, kP, kK, xc.data(), A_k.data(), kD, kN, center_index.data(),
                     cluster_of.data(), cluster_size.data(), nearest_d2.data(), C_k.data(), first_term.data(),
                     lead_exponent.data(), scaled_diff.data(), monomials.data(), pd);
    }

    void evaluate(const Data& d, std::vector<double>& v) {
        v.assign(kN, 0.0);
        std::vector<double> sd(kD), mono(pd);
        std::vector<int> ft(kD + 1);
        gauss_evaluate(d.y.data(), xc.data(), A_k.data(), kN, kK, kD, kSigma, kE, pd, v.data(), sd.data(),
                       mono.data(), ft.data());
    }
};

void direct(const Data& d, std::vector<double>& v) {
    v.assign(kN, 0.0);
    const double c = -1.0 / (kSigma * kSigma);
    for (int m = 0; m < kN; ++m) {
        const double y0 = d.y[2 * m], y1 = d.y[2 * m + 1];
        double acc = 0.0;
        for (int n = 0; n < kN; ++n) {
            const double e0 = y0 - d.x[2 * n], e1 = y1 - d.x[2 * n + 1];
            acc += d.w[n] * std::exp((e0 * e0 + e1 * e1) * c);
        }
        v[m] = acc;
    }
}

// The direct sum, kept from BM_direct when it ran, else computed once outside any timing.
std::vector<double>& reference() {
    static std::vector<double> v;
    return v;
}

void BM_direct(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> v;
    for (auto _ : state) {
        direct(d, v);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    reference() = v;
    state.counters["pairs/s"] =
        benchmark::Counter(static_cast<double>(kN) * kN, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_gauss_expand(benchmark::State& state) {
    const Data& d = data();
    Model model;
    for (auto _ : state) {
        model.expand(d);
        benchmark::DoNotOptimize(model.A_k.data());
        benchmark::ClobberMemory();
    }
}

void BM_gauss_evaluate(benchmark::State& state) {
    const Data& d = data();
    Model model;
    model.expand(d);
    std::vector<double> v;
    for (auto _ : state) {
        model.evaluate(d, v);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
}

void BM_fgt(benchmark::State& state) {
    const Data& d = data();
    Model model;
    std::vector<double> v;
    for (auto _ : state) {
        model.expand(d);
        model.evaluate(d, v);
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    if (reference().empty()) direct(d, reference());
    double worst = 0.0;
    for (int m = 0; m < kN; ++m)
        worst = std::max(worst, std::abs(v[m] - reference()[m]) / std::abs(reference()[m]));
    state.counters["max_rel_err"] = worst;
}

}  // namespace

BENCHMARK(BM_direct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_gauss_expand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gauss_evaluate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgt)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
