/*
 * Checks the kd-tree class against hand-computed bytes, a literal oracle and brute force. Seeded
 * helpers make the point sets, which are built into zero-filled buffers; the tests compare those
 * bytes, or open views on them and compare the answers. The damage tests overwrite node records in
 * such a buffer first and expect an error or a valid point. A view reads the buffer in place, so
 * the bytes must outlive it. The message test swaps the class-wide log function and collects its
 * output in a global list, so it has to put the old function back.
 */
#include "orthindex.hpp"
#include "orthindex_literal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Node = OrthIndex::_Node;
using Bytes = std::vector<unsigned char>;

using orthindex_oracle::brute_closest;
using orthindex_oracle::Literal;

// ---------------------------------------------------------------------------------------------------
// Helpers

Bytes serialize(const std::vector<float>& pts, int n, int d) {
    // The zero fill matters: the build leaves the last node slot alone, and whole buffers are
    // compared later. The check below is an EXPECT because an ASSERT can only be used in a
    // function that returns void.
    Bytes b(OrthIndex::get_serialize_length(n, d), 0);
    OrthIndex tree;
    EXPECT_EQ(tree.create(pts.data(), n, d, b.data()), 0);
    return b;
}

std::vector<float> uniform(int n, int d, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    // The engine's sequence is fixed by the standard, the distribution's mapping is not, so the
    // values may differ between standard libraries. Tests should rely on the range and the shape
    // of the data, not on particular coordinates.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(static_cast<std::size_t>(n) * d);
    for (float& x : v) x = u(rng);
    return v;
}

// Points on a small integer grid in random order, with duplicates: every coordinate value is shared
// by many points, and many points coincide.
std::vector<float> gridded(int n, int d, int side, unsigned seed) {
    std::mt19937 rng(seed);
    // Both ends are included, so side = 4 gives the coordinates 0 to 3.
    std::uniform_int_distribution<int> u(0, side - 1);
    std::vector<float> v(static_cast<std::size_t>(n) * d);
    for (float& x : v) x = static_cast<float>(u(rng));
    return v;
}

// Nodes follow the 8 header bytes and the 4nd coordinate bytes, 16 bytes each: with n = 3 and d =
// 2, node 1 starts at 8 + 24 + 16 = 48. The record is copied out, so the result does not depend on
// the buffer.
Node node_at(const Bytes& b, int n, int d, int j) {
    Node nd;
    std::memcpy(&nd, b.data() + 8 + 4 * static_cast<std::size_t>(n) * d + 16 * j, sizeof nd);
    return nd;
}

void expect_node(const Node& actual, float split, int point, int left, int right, const char* what) {
    // Compared as bytes, so 0.0 and -0.0 count as different and a NaN split can match itself.
    EXPECT_EQ(std::memcmp(&actual.split, &split, 4), 0) << what << ": split " << actual.split;
    EXPECT_EQ(actual.point, point) << what;
    EXPECT_EQ(actual.left, left) << what;
    EXPECT_EQ(actual.right, right) << what;
}

// ---------------------------------------------------------------------------------------------------
// The serialized form

TEST(OrthIndexLayout, SerializeLength) {
    // Header, coordinates and two 16-byte slots per point: 8 + 4 * 30 + 32 * 10 = 448.
    EXPECT_EQ(OrthIndex::get_serialize_length(10, 3), 448);
    EXPECT_EQ(OrthIndex::get_serialize_length(100, 3), 4408);
    EXPECT_EQ(OrthIndex::get_serialize_length(1, 2), 8 + 8 + 32);
}

TEST(OrthIndexLayout, OnePoint) {
    const std::vector<float> pts = {4.5f, -1.0f};
    const Bytes b = serialize(pts, 1, 2);
    ASSERT_EQ(b.size(), 48u);
    // A single point makes the root a leaf, with split 0 and no children. It takes bytes 16 to 31,
    // after 8 of header and 8 of coordinates.
    expect_node(node_at(b, 1, 2, 0), 0.0f, 0, -1, -1, "root leaf");
    // The one slot past the tree is never written.
    for (std::size_t i = 32; i < 48; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(OrthIndexLayout, TwoPointsBytes) {
    const std::vector<float> pts = {5.0f, 3.0f};
    // Sorting by the only coordinate puts point 1 (3.0) before point 0 (5.0). One goes left and
    // one right, and the split is the right half's first key, 5. The expected bytes are those of a
    // little-endian machine.
    const Bytes b = serialize(pts, 2, 1);
    // Header, coordinates, the root splitting at 5, leaf of point 1, leaf of point 0, unused slot:
    // one row per field group, as the layout is documented.
    // clang-format off
    const Bytes expected = {
        2, 0, 0, 0, 1, 0, 0, 0,                                          // npoints, ndim
        0, 0, 0xa0, 0x40, 0, 0, 0x40, 0x40,                              // 5.0f, 3.0f
        0, 0, 0xa0, 0x40, 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0, 2, 0, 0, 0,  // 5.0, -1, 1, 2
        0, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // leaf 1
        0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // leaf 0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(b, expected);
}

TEST(OrthIndexLayout, ThreePoints) {
    // The root splits by rank already (3 <= 3 ln 3); one point goes left, two right.
    const std::vector<float> pts = {2.0f, 9.0f, 7.0f, 1.0f, 5.0f, 4.0f};
    // By x the order is point 0, 2, 1 (2, 5, 7), so point 0 goes left and the split is 5. The
    // right half is then ordered by y: point 1 (1) before point 2 (4), which gives split 4. Nodes
    // are numbered parent, left subtree, right subtree.
    const Bytes b = serialize(pts, 3, 2);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(OrthIndex::get_serialize_length(3, 2)));
    expect_node(node_at(b, 3, 2, 0), 5.0f, -1, 1, 2, "root: median x of 2, 5, 7");
    expect_node(node_at(b, 3, 2, 1), 0.0f, 0, -1, -1, "left leaf: x = 2");
    expect_node(node_at(b, 3, 2, 2), 4.0f, -1, 3, 4, "right: median y of 1 and 4");
    expect_node(node_at(b, 3, 2, 3), 0.0f, 1, -1, -1, "y = 1");
    expect_node(node_at(b, 3, 2, 4), 0.0f, 2, -1, -1, "y = 4");
    EXPECT_EQ(std::memcmp(b.data() + 8, pts.data(), 24), 0) << "coordinates copied bit for bit";
}

TEST(OrthIndexLayout, InMemoryAndSerializedTreesAgree) {
    const std::vector<float> pts = gridded(300, 3, 4, 11);
    const Bytes b = serialize(pts, 300, 3);
    for (bool copy : {false, true}) {
        OrthIndex tree;
        tree.create(pts.data(), 300, 3, copy, nullptr);
        EXPECT_EQ(tree.own_points, copy);
        EXPECT_TRUE(tree.own_nodes);
        EXPECT_EQ(tree.nnodes, 599);
        // The coordinates take 4 * 900 bytes. The comparison covers the 2 * 300 - 1 = 599 nodes
        // and leaves out the 600th slot, which belongs to no node.
        EXPECT_EQ(std::memcmp(tree.nodes, b.data() + 8 + 4 * 900, 599 * sizeof(Node)), 0);
        EXPECT_EQ(tree.work, nullptr);
        EXPECT_EQ(tree.pool, nullptr);
    }
    OrthIndex borrowed(pts.data(), 300, 3);
    EXPECT_EQ(borrowed.points, pts.data());
    EXPECT_EQ(std::memcmp(borrowed.nodes, b.data() + 8 + 4 * 900, 599 * sizeof(Node)), 0);
}

// Sizes around every change of partition method, data with and without ties (and with
// coincident points, infinities, signed zeros), all against the documented build.
TEST(OrthIndexBuild, MatchesTheDocumentedBuild) {
    struct Case {
        const char* what;
        std::vector<float> pts;
        int n, d;
    };
    std::vector<Case> cases;
    // At the root the method changes between 2 and 3 points: 2 ln 2 = 1.39 is below 2, so two
    // points are sorted directly, while 3 ln 3 = 3.30 is above 3 and the ranks are used. Larger
    // sizes meet the change further down the tree.
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 100, 257, 1000, 4099}) {
        cases.push_back({"uniform", uniform(n, 3, 100 + n), n, 3});
        cases.push_back({"gridded", gridded(n, 3, 5, 200 + n), n, 3});
        cases.push_back({"1-D grid", gridded(n, 1, 7, 300 + n), n, 1});
    }
    cases.push_back({"6-D", uniform(2000, 6, 7), 2000, 6});
    cases.push_back({"6-D gridded", gridded(2000, 6, 3, 8), 2000, 6});
    cases.push_back({"all equal", std::vector<float>(3 * 500, 1.5f), 500, 3});
    cases.push_back({"big grid", gridded(30000, 2, 40, 9), 30000, 2});
    std::vector<float> special = gridded(600, 2, 6, 10);
    const float inf = std::numeric_limits<float>::infinity();
    // In two dimensions the even positions are x, so x receives -inf and y receives +inf. The next
    // loop likewise puts -0.0 in x and 0.0 in y; it runs second and wins where both hit, as at
    // position 14.
    for (std::size_t i = 0; i < special.size(); i += 7) special[i] = (i % 2) ? inf : -inf;
    for (std::size_t i = 3; i < special.size(); i += 11) special[i] = (i % 2) ? 0.0f : -0.0f;
    cases.push_back({"infinities and signed zeros", special, 600, 2});
    std::vector<float> nans = uniform(700, 2, 12);
    // Every comparison with NaN is false, so the sort leaves an order that depends on exactly
    // which comparisons are made. The bytes agree only if the class takes the same steps as the
    // oracle.
    for (std::size_t i = 0; i < nans.size(); i += 13) nans[i] = std::nanf("");
    cases.push_back({"NaN coordinates", nans, 700, 2});

    for (const Case& c : cases) {
        const Bytes expected = Literal(c.pts.data(), c.n, c.d).serialized();
        EXPECT_EQ(serialize(c.pts, c.n, c.d), expected) << c.what << " n=" << c.n << " d=" << c.d;
    }
}

// ---------------------------------------------------------------------------------------------------
// Queries

struct Fixture {
    // Not just a label for messages: the closest-point test looks for the text "gridded" here and
    // then demands a minimum number of ties.
    const char* what;
    std::vector<float> pts;
    int n, d;
    std::vector<float> queries;  // nq * d
};

std::vector<Fixture> query_fixtures() {
    std::vector<Fixture> f;
    // The queries reach past the unit cube on both sides, so some of them start outside all the
    // points.
    f.push_back({"uniform 3-D", uniform(5000, 3, 21), 5000, 3, uniform(3000, 3, 22, -0.1f, 1.1f)});
    f.push_back({"uniform 6-D", uniform(3000, 6, 23), 3000, 6, uniform(1000, 6, 24)});
    // Halving 500 points takes at most 9 levels, so the tree splits on the first 9 dimensions
    // only, while distances count all 20.
    f.push_back({"uniform 20-D", uniform(500, 20, 25), 500, 20, uniform(200, 20, 26)});
    // Grids: coincident points and queries on grid nodes, half-way between and at random, so that
    // many points lie at exactly the same distance.
    for (int d : {1, 2, 3}) {
        Fixture g{"gridded", gridded(4000, d, 6, 30 + d), 4000, d, {}};
        std::vector<float> q = gridded(600, d, 7, 40 + d);
        // Shifts by 0, 0.5 or 1 in turn. In one dimension a query moved from 2 to 1.5 is equally
        // far from the grid values 1 and 2.
        for (std::size_t i = 0; i < q.size(); ++i) q[i] = q[i] - 0.5f * static_cast<float>(i % 3);
        g.queries = q;
        const std::vector<float> r = uniform(300, d, 50 + d, -1.0f, 7.0f);
        g.queries.insert(g.queries.end(), r.begin(), r.end());
        f.push_back(g);
    }
    f.push_back({"one point", {0.25f, 0.5f}, 1, 2, uniform(50, 2, 60)});
    // Infinite coordinates and signed zeros keep the order the walks rely on (NaN does not: a heap
    // sort with NaN keys leaves no ordered halves, and no walk but the documented one gives its
    // answers there).
    std::vector<float> special = gridded(2000, 2, 5, 61);
    const float inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < special.size(); i += 9) special[i] = (i % 2) ? inf : -inf;
    for (std::size_t i = 4; i < special.size(); i += 7) special[i] = (i % 2) ? 0.0f : -0.0f;
    std::vector<float> special_queries = gridded(300, 2, 6, 62);
    // No point has x = +inf, so this query is infinitely far from all of them. Everything ties,
    // and the answer has to be the descent leaf.
    special_queries[0] = inf;
    special_queries[3] = -inf;
    special_queries[5] = -0.0f;
    f.push_back({"infinities and signed zeros", special, 2000, 2, special_queries});
    return f;
}

TEST(OrthIndexQuery, ClosestPointMatchesTheDocumentedSearch) {
    for (const Fixture& f : query_fixtures()) {
        const Literal lit(f.pts.data(), f.n, f.d);
        // Declared before the view, so it is destroyed after it; the view keeps pointing into
        // these bytes.
        Bytes b = serialize(f.pts, f.n, f.d);
        std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
        const int nq = static_cast<int>(f.queries.size()) / f.d;
        int mismatches = 0, ties = 0;
        for (int i = 0; i < nq; ++i) {
            const float* q = &f.queries[static_cast<std::size_t>(i) * f.d];
            // The start value -2 is neither a point nor the -1 used for "none", so an index that
            // was never written cannot pass for an answer.
            int exact = -2, approx = -2;
            EXPECT_EQ(view->closest_point(q, exact, false), 0);
            EXPECT_EQ(view->closest_point(q, approx, true), 0);
            const int expected = lit.closest(q, false);
            // Differences are counted rather than reported one by one, which gives one message per
            // fixture. The exact answer is held against both the oracle's walk and the brute-force
            // scan, so an error shared with the walk would still show.
            mismatches += exact != expected;
            mismatches += exact != brute_closest(lit, q);
            mismatches += approx != lit.closest(q, true);
            // Count the queries whose answer needed the tie rule.
            int at_best = 0;
            for (int p = 0; p < f.n; ++p) at_best += lit.dist(q, p) == lit.dist(q, expected);
            ties += at_best > 1;
        }
        EXPECT_EQ(mismatches, 0) << f.what << " d=" << f.d;
        if (std::string(f.what) == "gridded") {
            // A grid fixture has 600 + 300 = 900 queries, so more than 225 must have several
            // points at the best distance. Without this the tie rule could go untested unnoticed.
            EXPECT_GT(ties, nq / 4) << "the grid must exercise ties";
        }
    }
}

TEST(OrthIndexQuery, DocumentedExamples) {
    const std::vector<float> pts = {0.0f, 2.0f};
    // The root splits at 2, with point 0 left and point 1 right. Query 1.9 descends left, so the
    // approximate answer is 0; the exact search sees the plane at squared distance 0.01 against
    // 3.61, crosses it and finds point 1. Query 1.0 is equally far from both and keeps its descent
    // leaf, point 0.
    OrthIndex tree(pts.data(), 2, 1);
    struct Case {
        float q;
        bool approximate;
        int expected;
    } cases[] = {{1.0f, false, 0}, {2.0f, false, 1}, {5.0f, false, 1},
                 {1.9f, true, 0},  {1.9f, false, 1}, {-3.0f, false, 0}};
    for (const Case& c : cases) {
        int index = -2;
        EXPECT_EQ(tree.closest_point(&c.q, index, c.approximate), 0);
        EXPECT_EQ(index, c.expected) << "query " << c.q << (c.approximate ? " approximate" : "");
    }
    // NaN goes right at every split and no distance beats a NaN one: the descent leaf.
    const float nan = std::nanf("");
    int index = -2;
    tree.closest_point(&nan, index, false);
    EXPECT_EQ(index, 1);
}

TEST(OrthIndexQuery, RangeMatchesTheDocumentedSearch) {
    for (const Fixture& f : query_fixtures()) {
        const Literal lit(f.pts.data(), f.n, f.d);
        Bytes b = serialize(f.pts, f.n, f.d);
        std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
        std::mt19937 rng(7);
        int checked = 0;
        for (int box = 0; box < 200; ++box) {
            std::vector<float> lo(f.d), hi(f.d), bounds(2 * f.d);
            std::vector<const float*> ptr(f.d);
            // The box spans two tree points, so unless its ends are swapped below it contains at
            // least those two.
            const int a = static_cast<int>(rng() % f.n), c = static_cast<int>(rng() % f.n);
            for (int k = 0; k < f.d; ++k) {
                // Bounds on point coordinates, so that inclusive ends matter; some boxes inverted.
                lo[k] = std::min(lit.key(a, k), lit.key(c, k));
                hi[k] = std::max(lit.key(a, k), lit.key(c, k));
                if (box % 17 == 0) std::swap(lo[k], hi[k]);
                // The class takes one pointer per dimension to a (low, high) pair, while the
                // oracle takes two separate arrays. Both are filled from the same values.
                bounds[2 * k] = lo[k];
                bounds[2 * k + 1] = hi[k];
                ptr[k] = &bounds[2 * k];
            }
            std::vector<int> expected;
            lit.range(0, lo.data(), hi.data(), 0, expected);
            EXPECT_EQ(view->get_points_in_range(ptr.data()), 0);
            // Must stop the test on a mismatch: the comparison after it reads as many results as
            // the oracle found. That comparison also checks the order, not only the set.
            ASSERT_EQ(view->nresults, static_cast<int>(expected.size())) << f.what;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view->results)) << f.what;
            // Brute force: the same set.
            int inside = 0;
            for (int p = 0; p < f.n; ++p) {
                bool in = true;
                for (int k = 0; k < f.d; ++k) in = in && lo[k] <= lit.key(p, k) && lit.key(p, k) <= hi[k];
                inside += in;
            }
            EXPECT_EQ(inside, view->nresults) << f.what;
            checked += view->nresults > 0;
        }
        // Guards against a run in which nearly every box is empty and the comparisons prove
        // nothing.
        EXPECT_GT(checked, 50) << f.what;
    }
}

// NaN coordinates leave the halves of a split unordered: no pruning search finds the nearest point
// there, and the exact search may answer with another point than the documented walk (as on the
// fuzzing input corpus/orthindex/nan_tree_tie). Still, a tree the build made is never taken for a
// damaged one, every answer is a tree point, and the range walk is the documented one.
TEST(OrthIndexQuery, TreesWithNaNCoordinates) {
    std::vector<float> pts = gridded(600, 2, 6, 95);
    for (std::size_t i = 0; i < pts.size(); i += 11) pts[i] = std::nanf("");
    const Literal lit(pts.data(), 600, 2);
    Bytes b = serialize(pts, 600, 2);
    // Unlike unserialize, this call is given the buffer's length. It must accept the tree although
    // its NaN coordinates leave the halves unordered.
    std::unique_ptr<OrthIndex> view = OrthIndex::open(b.data(), b.size());
    ASSERT_NE(view, nullptr);
    const std::vector<float> queries = uniform(300, 2, 96, -1.0f, 7.0f);
    for (int i = 0; i < 300; ++i) {
        const float* q = &queries[2 * i];
        int index = -2;
        ASSERT_EQ(view->closest_point(q, index, false), 0);
        EXPECT_TRUE(index >= 0 && index < 600);
        ASSERT_EQ(view->closest_point(q, index, true), 0);
        EXPECT_EQ(index, lit.closest(q, true)) << "the descent is the documented one";
    }
    std::mt19937 rng(97);
    for (int box = 0; box < 100; ++box) {
        float bounds[4];
        // Whole numbers from -1 to 6 against a grid of 0 to 5, so bounds fall on coordinates or
        // just outside them. The swaps below put each pair in order.
        for (float& x : bounds) x = static_cast<float>(rng() % 8) - 1.0f;
        if (bounds[0] > bounds[1]) std::swap(bounds[0], bounds[1]);
        if (bounds[2] > bounds[3]) std::swap(bounds[2], bounds[3]);
        const float lo[2] = {bounds[0], bounds[2]}, hi[2] = {bounds[1], bounds[3]};
        const float* ptr[2] = {bounds, bounds + 2};
        std::vector<int> expected;
        lit.range(0, lo, hi, 0, expected);
        ASSERT_EQ(view->get_points_in_range(ptr), 0);
        EXPECT_EQ(std::vector<int>(view->results, view->results + view->nresults), expected);
    }
}

TEST(OrthIndexQuery, RangeOrderAndReuse) {
    const std::vector<float> pts = gridded(1000, 2, 10, 70);
    OrthIndex tree(pts.data(), 1000, 2);
    const float all[4] = {-1.0f, 20.0f, -1.0f, 20.0f};
    const float* box[2] = {all, all + 2};
    tree.get_points_in_range(box);
    ASSERT_EQ(tree.nresults, 1000);
    // Every point once, in leaf order: increasing node number.
    std::vector<int> leaf_of(1000, -1);
    // Inverts the leaves: for each point, the number of the node that holds it. 1000 points make
    // 1999 nodes.
    for (int j = 0; j < 1999; ++j)
        if (tree.nodes[j].point >= 0) leaf_of[tree.nodes[j].point] = j;
    // Strictly increasing leaf numbers also rule out a point that is returned twice.
    for (int j = 1; j < 1000; ++j) EXPECT_LT(leaf_of[tree.results[j - 1]], leaf_of[tree.results[j]]);
    // The next query overwrites this buffer, so a caller who still needs the earlier results has
    // to copy them first.
    const int32_t* buffer = tree.results;
    const float one[4] = {3.0f, 3.0f, 4.0f, 4.0f};
    const float* box1[2] = {one, one + 2};
    tree.get_points_in_range(box1);
    EXPECT_EQ(tree.results, buffer) << "the result buffer is kept";
    int expected = 0;
    for (int p = 0; p < 1000; ++p) expected += pts[2 * p] == 3.0f && pts[2 * p + 1] == 4.0f;
    EXPECT_EQ(tree.nresults, expected);
    // The x bounds are inverted, 5 down to 4. Such a box is not an error, it is empty.
    const float none[4] = {5.0f, 4.0f, 0.0f, 9.0f};
    const float* box2[2] = {none, none + 2};
    tree.get_points_in_range(box2);
    EXPECT_EQ(tree.nresults, 0);
}

// ---------------------------------------------------------------------------------------------------
// Views, lifecycle, progress messages

TEST(OrthIndexView, UnserializeBorrowsTheBuffer) {
    const std::vector<float> pts = uniform(50, 4, 80);
    Bytes b = serialize(pts, 50, 4);
    std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
    EXPECT_EQ(view->npoints, 50);
    EXPECT_EQ(view->ndim, 4);
    EXPECT_EQ(static_cast<const void*>(view->points), b.data() + 8);
    EXPECT_EQ(static_cast<const void*>(view->nodes), b.data() + 8 + 4 * 200);
    EXPECT_FALSE(view->own_points);
    EXPECT_FALSE(view->own_nodes);
    const Bytes before = b;
    int index;
    // The query is point 0 itself, at distance zero, so the exact search must return 0.
    view->closest_point(pts.data(), index, false);
    EXPECT_EQ(index, 0);
    view.reset();
    EXPECT_EQ(b, before) << "queries and the view's end leave the bytes alone";
}

TEST(OrthIndexView, CheckSerialized) {
    Bytes b = serialize(uniform(10, 3, 81), 10, 3);
    // Copies the valid buffer and replaces only the two header words, so each case differs from a
    // good tree in its counts alone.
    const auto header = [&](int32_t n, int32_t d) {
        Bytes c = b;
        std::memcpy(c.data(), &n, 4);
        std::memcpy(c.data() + 4, &d, 4);
        return c;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t length;
        bool ok;
    } cases[] = {
        {"as built", b, 448, true},
        {"one byte short", b, 447, false},
        {"one byte long", b, 449, false},
        {"no header", b, 7, false},
        {"zero points", header(0, 3), 448, false},
        {"negative points", header(-10, 3), 448, false},
        {"zero dimensions", header(10, 0), 448, false},
        {"other shape, same length", header(12, 2), 448, false},
        {"2 x 5 in the bytes of 448", header(2, 5), 448, false},
        // Header words whose length overflows 32 bits must not wrap round to the buffer's length
        // (with a 32-bit size_t, the length given is the wrapped one).
        {"huge counts", header(0x7fffffff, 0x7fffffff), 448, false},
        {"length past 2^31", header(20000000, 100),
         static_cast<std::size_t>(4ull * (20000000ull * 100 + 8 * 20000000) + 8), false},
    };
    // The length must fit the header exactly: 12 x 2 needs 488 bytes and 2 x 5 needs 112, so
    // neither passes with 448. In the last case the stated length is far larger than the bytes
    // behind it, so the answer has to come from the header.
    for (const Case& c : cases) EXPECT_EQ(OrthIndex::check_serialized(c.bytes.data(), c.length), c.ok) << c.what;
}

// Global because the log hook is a plain function pointer and cannot carry state of its own.
std::vector<std::string> g_log;

int capture(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text past 255 characters is cut off, but the return value is the full length, as with
    // printf.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_log.push_back(text);
    return n;
}

TEST(OrthIndexLifecycle, ProgressMessagesAndRebuild) {
    const std::vector<float> pts = gridded(500, 2, 9, 82);
    const std::vector<float> nans = [] {
        std::vector<float> v = uniform(200, 2, 83);
        v[5] = std::nanf("");
        return v;
    }();
    // The hook is shared by all trees, so it has to be restored before the test ends, or later
    // tests would log into the list. The checks in between are EXPECTs, which do not return early.
    const auto saved = OrthIndex::logmsg;
    OrthIndex::logmsg = capture;
    OrthIndex tree;
    tree.create(pts.data(), 500, 2, true, nullptr);
    EXPECT_TRUE(g_log.empty()) << "silent by default";
    tree.verbosity = 2;
    for (const std::vector<float>* p : {&pts, &nans}) {
        g_log.clear();
        // Each call builds over the tree the object already holds. The first build copied its
        // points, these borrow them, so ownership has to change with the call.
        tree.create(p->data(), static_cast<int>(p->size() / 2), 2, false, nullptr);
        EXPECT_EQ(g_log,
                  (std::vector<std::string>{"OrthIndex: Sorting points\n", "OrthIndex: Done sorting points\n",
                                            "OrthIndex: Done creating tree\n"}));
    }
    OrthIndex::logmsg = saved;
    // Built again over borrowed points, the tree is the one a fresh object builds.
    EXPECT_FALSE(tree.own_points);
    EXPECT_EQ(tree.points, nans.data());
    const Bytes b = serialize(nans, 200, 2);
    EXPECT_EQ(std::memcmp(tree.nodes, b.data() + 8 + 4 * 400, 399 * sizeof(Node)), 0);
}

TEST(OrthIndexLifecycle, HeapsortOrdersTiesByTheHeapRules) {
    std::vector<float> pts = gridded(300, 2, 4, 84);
    pts[7] = std::nanf("");
    OrthIndex tree(pts.data(), 300, 2);
    const Literal lit(pts.data(), 300, 2);
    for (int dim = 0; dim < 2; ++dim) {
        std::vector<int> a(300), b(300);
        // 37 has no common factor with 300, so this is a permutation: each point appears once,
        // starting 0, 37, 74. A scrambled start matters because the order of ties depends on where
        // the points begin.
        for (int i = 0; i < 300; ++i) a[i] = b[i] = (i * 37) % 300;
        tree.heapsort(dim, a.data(), 300);
        lit.heapsort(dim, b.data(), 300);
        EXPECT_EQ(a, b) << "dimension " << dim;
    }
}

// ---------------------------------------------------------------------------------------------------
// Damaged and crafted buffers: every walk stays inside the buffer, ends, and says so.

TEST(OrthIndexDamage, WalksReportDamagedNodes) {
    constexpr int n = 100, d = 2;
    const std::vector<float> pts = uniform(n, d, 90);
    const Bytes good = serialize(pts, n, d);
    // Gives write access to node j in place, so a case can damage a single field and leave the
    // rest of the tree as built.
    const auto node_ptr = [](Bytes& b, int j) {
        return reinterpret_cast<Node*>(b.data() + 8 + 4 * n * d + 16 * j);
    };
    Bytes probe = good;
    int first_leaf = 0;
    while (node_ptr(probe, first_leaf)->point < 0) ++first_leaf;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // With n = 100 the nodes are 0 to 198, and 199 is the spare slot: inside the buffer, but not a
    // node. The root's children are 1 and 100, because the left half's 50 points take 99 nodes.
    const std::vector<Case> cases = {
        {"child past the nodes", [&](Bytes& b) { node_ptr(b, 0)->left = 2 * n - 1; }},
        {"child past the buffer", [&](Bytes& b) { node_ptr(b, 0)->right = 1 << 30; }},
        {"both children one node", [&](Bytes& b) { node_ptr(b, 0)->right = node_ptr(b, 0)->left; }},
        {"a child that is its parent", [&](Bytes& b) { node_ptr(b, 1)->left = 1; }},
        {"a child above its parent", [&](Bytes& b) { node_ptr(b, 2)->left = 0; }},
        {"right subtree overlapping the left", [&](Bytes& b) { node_ptr(b, 1)->right = node_ptr(b, 0)->right; }},
        {"no such point at the root", [&](Bytes& b) { node_ptr(b, 0)->point = n; }},
        {"no such point at every leaf",
         [&](Bytes& b) {
             for (int j = 0; j < 2 * n - 1; ++j)
                 if (node_ptr(b, j)->point >= 0) node_ptr(b, j)->point = n + j;
         }},
        // Every node's children the next two: a walk of 2^40 paths without the range rule.
        {"children shared down a chain",
         [&](Bytes& b) {
             // Stops at node 196, whose second child is 198, the last node. Each child number is
             // valid and greater than its parent, so the damage lies only in the sharing.
             for (int j = 0; j < 2 * n - 3; ++j) *node_ptr(b, j) = Node{0.5f, -1, j + 1, j + 2};
         }},
        // A chain deeper than any tree this class builds, all splits sending every query left.
        {"a chain of 150 levels",
         [&](Bytes& b) {
             // The split 1e30 exceeds every query, so each descent follows the chain. Halving 100
             // points takes at most 7 levels.
             for (int j = 0; j < 150; ++j) *node_ptr(b, j) = Node{1e30f, -1, j + 1, -1};
             *node_ptr(b, 150) = Node{0.0f, 0, -1, -1};
         }},
    };
    // Covers all the points, so no branch is pruned and the range walk is bound to meet the
    // damage. That is why it must fail in every case.
    const float all[4] = {-1.0f, 2.0f, -1.0f, 2.0f};
    const float* box[2] = {all, all + 2};
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        const Bytes before = b;
        std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
        int exact_failures = 0, approx_failures = 0;
        for (int i = 0; i < 50; ++i) {
            const float* q = &pts[2 * i];
            int index = -2;
            const int rc = view->closest_point(q, index, false);
            exact_failures += rc != 0;
            EXPECT_TRUE(rc != 0 || (index >= 0 && index < n)) << c.what;
            const int rca = view->closest_point(q, index, true);
            approx_failures += rca != 0;
            EXPECT_TRUE(rca != 0 || (index >= 0 && index < n)) << c.what;
        }
        // One failure is enough: the exact search may prune the damaged part for some queries and
        // then answers normally. The approximate search follows a single path and may miss the
        // damage altogether, so its failures are not required.
        EXPECT_GT(exact_failures, 0) << c.what;
        EXPECT_EQ(view->get_points_in_range(box), -1) << c.what;
        // Holds after a failure too: whatever was collected before the damage was met must fit the
        // point count and name real points.
        EXPECT_LE(view->nresults, n) << c.what;
        for (int j = 0; j < view->nresults; ++j) EXPECT_TRUE(view->results[j] >= 0 && view->results[j] < n);
        EXPECT_EQ(b, before) << c.what << ": queries never write the buffer";
        (void)approx_failures;
    }
}

TEST(OrthIndexDamage, NegativeChildrenEndTheirBranch) {
    // A tree whose root lost its right child: the walks see the left half only.
    const std::vector<float> pts = {0.0f, 1.0f, 2.0f, 3.0f};
    Bytes b = serialize(pts, 4, 1);
    // The nodes begin after 8 bytes of header and 4 * 4 of coordinates. The root splits at 2, with
    // points 0 and 1 on its left.
    Node* root = reinterpret_cast<Node*>(b.data() + 8 + 16);
    root->right = -1;
    std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
    const float all[2] = {-10.0f, 10.0f};
    const float* box[1] = {all};
    EXPECT_EQ(view->get_points_in_range(box), 0);
    EXPECT_EQ(std::vector<int>(view->results, view->results + view->nresults), (std::vector<int>{0, 1}));
    int index = -2;
    const float left = 0.2f, right = 2.9f;
    // Query 0.2 reaches point 0 at squared distance 0.04. The plane at 2 is 3.24 away, so the
    // search never needs the lost half; 2.9 goes right at once and finds no node.
    EXPECT_EQ(view->closest_point(&left, index, false), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(view->closest_point(&right, index, false), -1) << "the descent has nowhere to go";
}

TEST(OrthIndexDamage, RandomNodeRecords) {
    // Node records of small random integers behind a valid header: every walk ends inside the
    // buffer with an answer among the points or a report of the damage.
    constexpr int n = 12, d = 2;
    std::mt19937 rng(91);
    // Gives -3 to 25 against nodes 0 to 22: absent children, real nodes, the spare slot 23 and
    // numbers past the buffer all occur.
    std::uniform_int_distribution<int> small(-3, 2 * n + 1);
    const std::vector<float> pts = uniform(n, d, 92);
    int answered = 0, reported = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes b = serialize(pts, n, d);
        Node* nodes = reinterpret_cast<Node*>(b.data() + 8 + 4 * n * d);
        for (int j = 0; j < 2 * n; ++j) {
            nodes[j].split = static_cast<float>(small(rng)) / n;
            // Shifts the range to -9 to 19. Negative values make inner nodes, 0 to 11 are real
            // points and 12 to 19 name no point, so all three kinds turn up often.
            nodes[j].point = small(rng) - n / 2;
            nodes[j].left = small(rng);
            nodes[j].right = small(rng);
        }
        std::unique_ptr<OrthIndex> view(OrthIndex::unserialize(b.data()));
        const float q[2] = {0.5f, 0.25f};
        int index = -2;
        const int rc = view->closest_point(q, index, false);
        if (rc == 0) {
            EXPECT_TRUE(index >= 0 && index < n);
            ++answered;
        } else {
            ++reported;
        }
        const float all[4] = {-2.0f, 2.0f, -2.0f, 2.0f};
        const float* box[2] = {all, all + 2};
        // The return value is ignored, since success and failure are both allowed here. Only the
        // results are checked.
        view->get_points_in_range(box);
        ASSERT_LE(view->nresults, n);
        for (int j = 0; j < view->nresults; ++j) EXPECT_TRUE(view->results[j] >= 0 && view->results[j] < n);
    }
    // Both outcomes must be common among the 3000 trials, or the random records would exercise
    // only one side of the rule.
    EXPECT_GT(answered, 100);
    EXPECT_GT(reported, 100);
}

}  // namespace
