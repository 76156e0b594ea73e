// The kd-tree queries on outside bytes, through what the query gateways run: OrthIndex::open over the
// bytes, the closest points of column-major query rows, boxes read from a column-major array, and the
// coordinates of every answer copied out (orthindex_columns.hpp).
//
// Byte 0 picks the mode. Even: the input holds a serialized tree, opened and walked as it is; every
// walk must stay inside the buffer, end, leave the bytes alone and answer with indices of tree points
// or report the damage. Odd: the input describes a point set; the tree the build makes from it must
// be the documented one byte for byte, and every answer on it the documented one, which is also the
// brute-force one (nearest by the tie rule, the points of a box in leaf order), wherever no NaN breaks
// the order of the tree (the range walk is the documented one there too). Query points and boxes are
// drawn from the end of the input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "orthindex.hpp"
#include "orthindex_columns.hpp"

// The oracle is the check, not the code under test: without coverage hooks it runs many times faster,
// and its branches would only steer the fuzzer away from the tree's.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif
#include "../tests/unit/orthindex_literal.hpp"
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace {

using orthindex_oracle::Literal;

// Size caps: a build over at most this many coordinates, at most this many queries and boxes per
// input, so that the brute-force checks stay fast and a run stays small.
constexpr int kMaxCoordinates = 1 << 12;
constexpr int kMaxQueries = 160;
constexpr int kMaxBoxes = 24;
constexpr int kMaxDims = 20;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "orthindex_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The input as two streams of bytes, one from the front and one from the back. Once the input is
// used up, both go on with bytes of a fixed sequence, so that a short input can still describe a
// large tree.
class Stream {
public:
    Stream(const std::uint8_t* data, std::size_t n) : data_(data), front_(0), back_(n) {}

    std::uint8_t front() { return front_ < back_ ? data_[front_++] : filler(); }
    std::uint8_t back() { return back_ > front_ ? data_[--back_] : filler(); }
    // Multi-byte values take their bytes one statement at a time: the order is the input's.
    unsigned front16() {
        const unsigned lo = front();
        return lo | unsigned(front()) << 8;
    }
    unsigned back16() {
        const unsigned lo = back();
        return lo | unsigned(back()) << 8;
    }
    float front_bits() {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= std::uint32_t(front()) << (8 * i);
        return from_bits(u);
    }
    float back_bits() {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= std::uint32_t(back()) << (8 * i);
        return from_bits(u);
    }

private:
    static float from_bits(std::uint32_t u) {
        float x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }

    std::uint8_t filler() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint8_t>(state_ >> 56);
    }

    const std::uint8_t* data_;
    std::size_t front_, back_;
    std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kSpecial[8] = {kInf,    -kInf,    0.0f,  -0.0f, std::numeric_limits<float>::quiet_NaN(),
                           3.4e38f, -3.4e38f, 1e-45f};

// One coordinate of a point set: on a grid of `side` values (so that many are equal), on the grid
// or one of the special values, raw float bits, or a finer grid of negative and positive values.
float coordinate(Stream& in, int style, int side) {
    switch (style) {
        case 0: return static_cast<float>(in.front() % side);
        case 1: {
            const std::uint8_t b = in.front();
            return b >= 240 ? kSpecial[b % 8] : static_cast<float>(b % side);
        }
        case 2: return in.front_bits();
        default: return static_cast<float>(static_cast<std::int8_t>(in.front())) / 8.0f;
    }
}

// A value for a query or a bound near the tree point `p` along dimension k: the coordinate itself
// (so that ties and inclusive bounds matter), half a step off it, raw bits, or a special value.
template <class T>
T near_value(Stream& in, const float* p, int k) {
    const std::uint8_t b = in.back();
    const double x = p != nullptr ? p[k] : 0.0;
    switch (b % 6) {
        case 0:
        case 1: return static_cast<T>(x);
        case 2: return static_cast<T>(x + 0.5);
        case 3: return static_cast<T>(x - 0.5 - (b >> 3));
        case 4: return static_cast<T>(in.back_bits());
        default: return static_cast<T>(kSpecial[(b >> 3) % 8]);
    }
}

bool has_nan(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != x[i]) return true;
    return false;
}

// A tree point chosen by the input, or null when the tree has no readable points.
const float* some_point(Stream& in, const OrthIndex& tree) {
    const unsigned i = in.back16() % static_cast<unsigned>(tree.npoints);
    return tree.points + static_cast<std::size_t>(i) * tree.ndim;
}

// The queries as the nearest gateway holds them: a column-major rows x ndim array of T.
template <class T>
std::vector<T> make_queries(Stream& in, const OrthIndex& tree, int rows) {
    const int d = tree.ndim;
    std::vector<T> q(static_cast<std::size_t>(rows) * d);
    for (int i = 0; i < rows; ++i) {
        const float* p = some_point(in, tree);
        for (int k = 0; k < d; ++k) q[i + static_cast<std::size_t>(k) * rows] = near_value<T>(in, p, k);
    }
    return q;
}

// The boxes as the range gateway holds them: a column-major n x ndim x 2 array of T (for one box
// the same elements as its ndim x 2 form).
template <class T>
std::vector<T> make_boxes(Stream& in, const OrthIndex& tree, int n) {
    const int d = tree.ndim;
    std::vector<T> r(static_cast<std::size_t>(n) * d * 2);
    for (int b = 0; b < n; ++b) {
        const float* p = some_point(in, tree);
        const float* p2 = some_point(in, tree);
        const std::uint8_t shape = in.back();
        for (int k = 0; k < d; ++k) {
            T lo = near_value<T>(in, p, k), hi = near_value<T>(in, p2, k);
            // Mostly proper boxes, some inverted, some as they come.
            if (shape % 4 != 0 && hi < lo) std::swap(lo, hi);
            if (shape % 4 == 1 && (in.back() & 1)) std::swap(lo, hi);
            r[b + static_cast<std::size_t>(k) * n] = lo;
            r[b + static_cast<std::size_t>(d + k) * n] = hi;
        }
    }
    return r;
}

// The coordinates of the answers, copied out as the gateways copy them: every read stays in the tree.
template <class T>
void copy_points(const OrthIndex& tree, const int32_t* points, int count) {
    std::vector<T> out(static_cast<std::size_t>(count) * tree.ndim);
    for (int j = 0; j < count; ++j) {
        check(points[j] >= 0 && points[j] < tree.npoints, "an answer that is no tree point");
        orthindex_columns::point_row(tree, points[j], out.data(), j, count);
    }
}

// What the two query gateways do with a view, in their order; `oracle` (null for bytes from outside)
// holds the documented tree and its answers.
template <class T>
void query(Stream& in, OrthIndex& tree, const Literal* oracle, bool points_nan) {
    const int d = tree.ndim;
    const int rows = in.back() % (kMaxQueries + 1);
    const std::vector<T> q = make_queries<T>(in, tree, rows);
    std::vector<int32_t> found(rows, -2);
    const int rc = orthindex_columns::closest_rows(tree, q.data(), rows, found.data());
    if (rc == 0) copy_points<T>(tree, found.data(), rows);
    std::vector<float> row(d);
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < d; ++k) row[k] = static_cast<float>(q[i + static_cast<std::size_t>(k) * rows]);
        int approx = -2;
        const int rca = tree.closest_point(row.data(), approx, true);
        check(rca == 0 ? approx >= 0 && approx < tree.npoints : rca == -1, "approximate: no point, no report");
        if (oracle == nullptr) continue;
        check(rc == 0 && rca == 0, "a built tree reported as damaged");
        check(approx == oracle->closest(row.data(), true), "approximate: not the descent leaf");
        // NaN coordinates leave the halves of a split unordered, so that no pruning search, the
        // documented one included, finds the nearest point there, and the exact search answers
        // with some tree point of its own.
        if (points_nan) continue;
        check(found[i] == oracle->closest(row.data(), false), "nearest: not the documented answer");
        check(found[i] == orthindex_oracle::brute_closest(*oracle, row.data()),
              "nearest: not the brute-force answer by the tie rule");
    }

    const int boxes = in.back() % (kMaxBoxes + 1);
    const std::vector<T> r = make_boxes<T>(in, tree, boxes);
    std::vector<float> bounds(2 * static_cast<std::size_t>(d));
    std::vector<const float*> box(d);
    for (int k = 0; k < d; ++k) box[k] = &bounds[2 * k];
    for (int b = 0; b < boxes; ++b) {
        orthindex_columns::box_bounds(r.data(), b, boxes, d, bounds.data());
        const int rcr = tree.get_points_in_range(box.data());
        check(rcr == 0 || rcr == -1, "range: an unknown result");
        check(tree.nresults >= 0 && tree.nresults <= tree.npoints, "range: more results than points");
        copy_points<double>(tree, tree.results, tree.nresults);
        if (oracle == nullptr) continue;
        check(rcr == 0, "range: a built tree reported as damaged");
        std::vector<float> lo(d), hi(d);
        for (int k = 0; k < d; ++k) {
            lo[k] = bounds[2 * k];
            hi[k] = bounds[2 * k + 1];
        }
        std::vector<int> expected;
        oracle->range(0, lo.data(), hi.data(), 0, expected);
        check(tree.nresults == static_cast<int>(expected.size()) &&
                  std::equal(expected.begin(), expected.end(), tree.results),
              "range: not the documented answer");
        if (points_nan || has_nan(bounds.data(), bounds.size())) continue;
        // Brute force: every leaf inside the box, in node order.
        std::vector<int> inside;
        for (const OrthIndex::_Node& node : oracle->nodes) {
            if (node.point < 0) continue;
            bool in_box = true;
            for (int k = 0; k < d; ++k)
                in_box = in_box && lo[k] <= oracle->key(node.point, k) && oracle->key(node.point, k) <= hi[k];
            if (in_box) inside.push_back(node.point);
        }
        check(inside == expected, "range: not the brute-force answer in leaf order");
    }
}

// Mode 0: bytes from outside. Byte 1: bit 0 double queries, bit 1 take exactly the length the header
// words give (when the input holds that many bytes). Bytes 2-3: how many bytes at the end are kept for
// queries when bit 1 is clear. The tree's bytes follow.
void outside_bytes(const std::uint8_t* data, std::size_t n) {
    if (n < 4) return;
    const std::uint8_t flags = data[1];
    const std::size_t available = n - 4;
    std::size_t length = available - std::min<std::size_t>(available, data[2] | data[3] << 8);
    if ((flags & 2) && available >= 8) {
        int32_t header[2];
        std::memcpy(header, data + 4, sizeof header);
        if (header[0] > 0 && header[1] > 0) {
            // Both below 2^31: the word count fits 64 bits.
            const std::uint64_t words =
                std::uint64_t(header[0]) * std::uint64_t(header[1]) + 8 * std::uint64_t(header[0]);
            if (words <= (available - 8) / 4) length = static_cast<std::size_t>(4 * words + 8);
        }
    }
    // Exactly `length` bytes on the heap, as the host holds a uint8 array: a read past them is seen.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(bytes.get(), data + 4, length);
    const std::vector<std::uint8_t> before(bytes.get(), bytes.get() + length);

    std::unique_ptr<OrthIndex> tree = OrthIndex::open(bytes.get(), length);
    check((tree != nullptr) == OrthIndex::check_serialized(bytes.get(), length), "open and its check differ");
    if (!tree) return;
    check(tree->npoints > 0 && tree->ndim > 0 &&
              static_cast<std::size_t>(OrthIndex::get_serialize_length(tree->npoints, tree->ndim)) == length,
          "opened bytes of another length than the header words give");
    // Past a few thousand dimensions a query is all copying.
    if (tree->ndim > 4096) return;
    Stream in(data + 4 + length, n - 4 - length);
    if (flags & 1) query<double>(in, *tree, nullptr, false);
    else query<float>(in, *tree, nullptr, false);
    check(std::memcmp(before.data(), bytes.get(), length) == 0, "a query wrote to the tree's bytes");
}

// Mode 1: a point set. Byte 1: dimensions; byte 2: bits 0-1 the coordinate style, bit 2 double
// queries; byte 3: the grid size; bytes 4-5: the number of points. The coordinates follow.
void built_tree(const std::uint8_t* data, std::size_t n) {
    Stream in(data + 1, n - 1);
    const int d = 1 + in.front() % kMaxDims;
    const std::uint8_t style = in.front();
    const int side = 1 + in.front() % 16;
    const int npoints = 1 + static_cast<int>(in.front16() % static_cast<unsigned>(kMaxCoordinates / d));
    std::vector<float> pts(static_cast<std::size_t>(npoints) * d);
    for (float& x : pts) x = coordinate(in, style & 3, side);
    const bool points_nan = has_nan(pts.data(), pts.size());

    // The build gateway's buffer starts zero-filled.
    const std::size_t length = static_cast<std::size_t>(OrthIndex::get_serialize_length(npoints, d));
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length]());
    {
        OrthIndex builder;
        check(builder.create(pts.data(), npoints, d, bytes.get()) == 0, "create: not 0");
    }
    const Literal oracle(pts.data(), npoints, d);
    const orthindex_oracle::Bytes expected = oracle.serialized();
    check(expected.size() == length && std::memcmp(expected.data(), bytes.get(), length) == 0,
          "the build differs from the documented one");

    std::unique_ptr<OrthIndex> tree = OrthIndex::open(bytes.get(), length);
    check(tree != nullptr, "the build's own bytes refused");
    if (style & 4) query<double>(in, *tree, &oracle, points_nan);
    else query<float>(in, *tree, &oracle, points_nan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
    if (n < 1) return 0;
    if (data[0] & 1) built_tree(data, n);
    else outside_bytes(data, n);
    return 0;
}
