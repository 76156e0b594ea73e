// OrthIndex beside nanoflann (libnanoflann-dev: single-precision points, leaf size 10, exact search),
// building a tree and answering exact closest-point queries, on three point sets:
//   uniform3d  1e6 uniform points in the unit cube, 1e6 uniform queries;
//   uniform6d  1e5 uniform points in 6-D, 1e5 uniform queries;
//   grid3d     a 100 x 100 x 100 integer grid (every coordinate value shared by 1e4 points), 1e6
//              uniform queries over the grid's box.
// nanoflann is run with its dimension fixed at compile time (its fastest form) and at run time (the
// form that, like OrthIndex, takes the dimension from the data). Queries are answered one at a time
// in their random order (closest_point, nanoflann's findNeighbors), and as one batch: closest_points,
// which orthindex_nearest uses, answers them in Z-order; nanoflann is given the same order.
//
//   build/bench/bench_orthindex --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// (the machine these run on is shared: compare medians taken in the same interleaved run).
//
// scipy's cKDTree on the same point sets: bench/bench_orthindex_scipy.py.
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "orthindex.hpp"

namespace {

struct PointSet {
    int n = 0, dim = 0, nq = 0;
    std::vector<float> points;   // point after point
    std::vector<float> queries;  // likewise
};

PointSet uniform(int n, int dim, int nq, unsigned seed) {
    PointSet s;
    s.n = n;
    s.dim = dim;
    s.nq = nq;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    s.points.resize(static_cast<std::size_t>(n) * dim);
    for (float& x : s.points) x = u(rng);
    s.queries.resize(static_cast<std::size_t>(nq) * dim);
    for (float& x : s.queries) x = u(rng);
    return s;
}

PointSet grid(int side, int nq, unsigned seed) {
    PointSet s;
    s.dim = 3;
    s.n = side * side * side;
    s.nq = nq;
    s.points.reserve(static_cast<std::size_t>(s.n) * 3);
    // Shuffled, so that point order says nothing about position.
    std::vector<int> order(s.n);
    for (int i = 0; i < s.n; ++i) order[i] = i;
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        s.points.push_back(static_cast<float>(i % side));
        s.points.push_back(static_cast<float>(i / side % side));
        s.points.push_back(static_cast<float>(i / (side * side)));
    }
    std::uniform_real_distribution<float> u(-0.5f, side - 0.5f);
    s.queries.resize(static_cast<std::size_t>(nq) * 3);
    for (float& x : s.queries) x = u(rng);
    return s;
}

const PointSet& data(int which) {
    static const PointSet sets[3] = {uniform(1000000, 3, 1000000, 1), uniform(100000, 6, 100000, 2),
                                     grid(100, 1000000, 3)};
    return sets[which];
}

// The queries in Z-order over their bounding box, as closest_points takes them.
std::vector<float> z_ordered(const PointSet& s) {
    std::vector<float> lo(s.dim, 1e30f), hi(s.dim, -1e30f);
    for (int i = 0; i < s.nq; ++i)
        for (int k = 0; k < s.dim; ++k) {
            lo[k] = std::min(lo[k], s.queries[static_cast<std::size_t>(i) * s.dim + k]);
            hi[k] = std::max(hi[k], s.queries[static_cast<std::size_t>(i) * s.dim + k]);
        }
    const int bits = std::min(21, 63 / s.dim);
    std::vector<std::pair<uint64_t, int>> code(s.nq);
    for (int i = 0; i < s.nq; ++i) {
        uint64_t c = 0;
        for (int b = bits - 1; b >= 0; --b)
            for (int k = 0; k < s.dim; ++k) {
                const float x = s.queries[static_cast<std::size_t>(i) * s.dim + k];
                const auto cell = static_cast<uint32_t>((x - lo[k]) / (hi[k] - lo[k]) * ((1u << bits) - 1));
                c = (c << 1) | ((cell >> b) & 1u);
            }
        code[i] = {c, i};
    }
    std::sort(code.begin(), code.end());
    std::vector<float> out;
    out.reserve(s.queries.size());
    for (const auto& c : code)
        for (int k = 0; k < s.dim; ++k) out.push_back(s.queries[static_cast<std::size_t>(c.second) * s.dim + k]);
    return out;
}

const char* const kNames[3] = {"uniform3d", "uniform6d", "grid3d"};

// The nanoflann dataset adaptor over the same point-after-point array.
struct Cloud {
    const PointSet* s;
    std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(s->n); }
    float kdtree_get_pt(std::size_t i, std::size_t k) const { return s->points[i * s->dim + k]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

template <int Dim>
using Flann =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, Dim, uint32_t>;

void BM_build_orthindex(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    std::vector<unsigned char> buffer(OrthIndex::get_serialize_length(s.n, s.dim));
    for (auto _ : state) {
        OrthIndex tree;
        tree.create(s.points.data(), s.n, s.dim, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kNames[state.range(0)]);
}

template <int Dim>
void BM_build_nanoflann(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    Cloud cloud{&s};
    for (auto _ : state) {
        Flann<Dim> index(s.dim, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        index.buildIndex();
        benchmark::DoNotOptimize(index.vAcc.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(kNames[state.range(0)]);
}

// A tree view over the serialized tree of a point set, as the query gateways open it.
struct View {
    std::vector<unsigned char> buffer;
    std::unique_ptr<OrthIndex> tree;
    explicit View(const PointSet& s) : buffer(OrthIndex::get_serialize_length(s.n, s.dim)) {
        OrthIndex built;
        built.create(s.points.data(), s.n, s.dim, buffer.data());
        tree.reset(OrthIndex::unserialize(buffer.data()));
    }
};

void BM_query_orthindex(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    View view(s);
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < s.nq; ++i) {
            int index;
            view.tree->closest_point(&s.queries[static_cast<std::size_t>(i) * s.dim], index, false);
            sum += index;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["queries/s"] = benchmark::Counter(s.nq, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_query_orthindex_batch(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    View view(s);
    std::vector<int32_t> index(s.nq);
    const auto fetch = [&](int i, float* q) {
        std::copy_n(&s.queries[static_cast<std::size_t>(i) * s.dim], s.dim, q);
    };
    for (auto _ : state) {
        view.tree->closest_points(s.nq, fetch, index.data());
        benchmark::DoNotOptimize(index.data());
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["queries/s"] = benchmark::Counter(s.nq, benchmark::Counter::kIsIterationInvariantRate);
}

// nanoflann answering the queries one at a time, in the order given.
template <int Dim>
void query_nanoflann(benchmark::State& state, const PointSet& s, const std::vector<float>& queries) {
    Cloud cloud{&s};
    Flann<Dim> index(s.dim, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    index.buildIndex();
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < s.nq; ++i) {
            uint32_t found = 0;
            float d2 = 0.0f;
            nanoflann::KNNResultSet<float, uint32_t> result(1);
            result.init(&found, &d2);
            index.findNeighbors(result, &queries[static_cast<std::size_t>(i) * s.dim],
                                nanoflann::SearchParams(32, 0.0f, false));
            sum += found;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.counters["queries/s"] = benchmark::Counter(s.nq, benchmark::Counter::kIsIterationInvariantRate);
}

template <int Dim>
void BM_query_nanoflann(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    query_nanoflann<Dim>(state, s, s.queries);
}

template <int Dim>
void BM_query_nanoflann_zorder(benchmark::State& state) {
    const PointSet& s = data(static_cast<int>(state.range(0)));
    query_nanoflann<Dim>(state, s, z_ordered(s));
}

}  // namespace

BENCHMARK(BM_build_orthindex)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_build_nanoflann, 3)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_build_nanoflann, 6)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_build_nanoflann, -1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_query_orthindex)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_query_nanoflann, 3)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_query_nanoflann, 6)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_query_nanoflann, -1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_query_orthindex_batch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_query_nanoflann_zorder, 3)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_query_nanoflann_zorder, 6)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
