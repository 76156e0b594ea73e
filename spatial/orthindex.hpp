// OrthIndex: a kd-tree over single-precision points with one point per leaf, built once and then kept
// in memory or written straight into a byte buffer (its serialized form), which can be read back as a
// tree view in constant time. Closest-point and inclusive box queries run on either.
//
// Serialized form, native byte order: int32 npoints, int32 ndim, npoints*ndim float32 coordinates
// (point after point), then room for 2*npoints node records of 16 bytes, the tree in the first
// 2*npoints - 1. The buffer must be 4-byte aligned.
#ifndef QUOR_SPATIAL_ORTHINDEX_HPP
#define QUOR_SPATIAL_ORTHINDEX_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class OrthIndex {
public:
    // One node, also the on-buffer record. A node is a leaf exactly when `point` is not negative.
    struct _Node {
        float split;    // inner node: coordinate of the median point along the node's dimension
        int32_t point;  // leaf: zero-based index of its point; inner node: -1
        int32_t left;   // inner node: node index of the left child; leaf: -1
        int32_t right;  // inner node: node index of the right child; leaf: -1
    };
    static_assert(sizeof(_Node) == 16, "the node record is 16 bytes on every platform");

    int32_t ndim;
    int32_t npoints;
    const float* points;  // coordinate k of point i at points[i * ndim + k]
    int32_t nresults;     // indices found by the last range query
    int32_t* results;     // range-query results, npoints entries, allocated on first use
    bool own_points;
    int32_t* work;  // build scratch: one entry per rank
    _Node* nodes;
    int32_t nnodes;
    bool own_nodes;
    int32_t* pool;  // build scratch: index lists of the nodes split by rank
    int32_t pool_used;
    int32_t verbosity;  // progress messages when greater than 1

    // Where the progress messages go (printf-style); printf unless replaced.
    static int (*logmsg)(const char* format, ...);

    OrthIndex();
    // Builds over the caller's points, which the tree borrows; the nodes are its own.
    OrthIndex(const float* points, int npoints, int ndim);
    virtual ~OrthIndex();
    OrthIndex(const OrthIndex&) = delete;
    OrthIndex& operator=(const OrthIndex&) = delete;

    // Builds the tree. `copy` makes a private copy of the points; `nodes`, when given, holds at least
    // 2*npoints records and is borrowed. Needs npoints >= 1 and ndim >= 1. Returns 0.
    int create(const float* points, int npoints, int ndim, bool copy, _Node* nodes);
    // Builds the tree into `buffer` (get_serialize_length(npoints, ndim) bytes): the buffer alone is
    // the result and the object may be destroyed at once. Returns 0.
    int create(const float* points, int npoints, int ndim, void* buffer);

    // Byte length of the serialized tree, in 32-bit arithmetic: 4*(npoints*ndim + 8*npoints) + 8.
    static int get_serialize_length(int npoints, int ndim);
    // A tree view over a serialized buffer (new'ed; delete it): constant time, nothing is checked or
    // copied, and the buffer must outlive the view.
    static OrthIndex* unserialize(void* buffer);
    // True when `length` bytes can be a serialized tree: both header words positive and `length`
    // exactly the byte length they give, within 32-bit range. Reads the two header words only.
    static bool check_serialized(const void* buffer, std::size_t length);
    // The view a reader of outside bytes opens: null unless check_serialized accepts the `length`
    // bytes. The walks check every node and point index they meet.
    static std::unique_ptr<OrthIndex> open(void* buffer, std::size_t length);

    // Sets `index` to the point closest to q (ndim values) by squared Euclidean distance accumulated
    // in float32; ties go to the leaf a plain descent reaches, then to the leaf met first in
    // left-before-right order. With `approximate`, `index` is that descent leaf. Returns 0; -1 when
    // the walk met a child or point index that does not belong to the tree (a damaged buffer), and
    // `index` may then be -1.
    int closest_point(const float* q, int& index, bool approximate);
    // The exact closest points of m queries, index[i] for query i: the answers of closest_point,
    // found in an order that keeps consecutive queries close in space, so that each walk finds
    // most of the tree it needs already in cache. fetch(i, q) writes query i as ndim float32 into
    // q (it is called three times per query). Returns 0, or -1 once a walk met a damaged tree.
    template <class Fetch>
    int closest_points(int m, Fetch fetch, int32_t* index);
    // Fills results[0 .. nresults-1] with the points inside the box (inclusive bounds; box[k] points
    // at the lower and upper bound of dimension k), in leaf order. Returns 0, or -1 when the walk met
    // a damaged node (the results found elsewhere are kept).
    int get_points_in_range(const float* const* box);

    // Build steps. heapsort orders point indices by coordinate `dim` with a binary max-heap whose
    // rules fix the order of equal coordinates; build_orthindex splits a subset by sorting it when
    // that is cheaper than a scan over the ranks of all points (splits_by_sorting), by rank otherwise.
    void heapsort(int dim, int32_t* idx, int n);
    static bool splits_by_sorting(int npoints, int n);
    int build_orthindex(int32_t** ranks, int dim, int32_t* idx, int n);
    _Node* node_alloc();
    int32_t* int_alloc(int k);

    // A coordinate beside its point index: what the build sorts.
    struct Keyed {
        float key;
        int32_t idx;
    };

private:
    struct Builder;

    // The position of q on a Z-order curve over the box [lo, hi].
    uint64_t z_order(const float* q, const float* lo, const float* hi) const;

    Keyed* keyed;  // build scratch: the coordinates being sorted, npoints entries

    // Gathers coordinate `dim` of the n points in idx into `keyed`; true when one of them is NaN.
    bool gather(int dim, const int32_t* idx, int n);
    void sort_gathered(int n, bool nan);
    // rank[i] = position of point i when all points are heap-sorted along `dim`.
    void rank_points(int dim, int32_t* rank);
    // The rank split: the subset's `n` points in increasing rank, the first n/2 into `left`, the
    // rest into `right`.
    void split_by_rank(const int32_t* rank, const int32_t* idx, int n, int32_t* left, int32_t* right);
    void make_leaf(_Node* node, int32_t point);
    // An inner node splitting at coordinate `dim` of the median point.
    void make_inner(_Node* node, int32_t median, int dim);

    // The deepest tree a query walks: far below 64 for every tree this class builds.
    static constexpr int kMaxDepth = 64;

    void release_build_scratch();

    // The exact closest-point search, with the number of dimensions fixed at compile time (or 0).
    template <int Dim>
    struct Search;
    template <int Dim>
    int nearest(const float* q, int& index) const;
    // The subtree at `node` occupies the node range [node, end) and lies `depth` levels below the
    // root; a node outside that range, a point index past npoints or a walk deeper than kMaxDepth
    // sets `damaged` instead of being read.
    void range_search(int node, const float* const* box, int dim, int end, int depth, bool& damaged);
};

template <class Fetch>
int OrthIndex::closest_points(int m, Fetch fetch, int32_t* index) {
    std::vector<float> q(ndim), lo(ndim, 3.4e38f), hi(ndim, -3.4e38f);
    // Few queries gain nothing from the sort.
    if (m < 64) {
        for (int i = 0; i < m; ++i) {
            fetch(i, q.data());
            if (closest_point(q.data(), index[i], false) != 0) return -1;
        }
        return 0;
    }
    // The box of the finite coordinates (NaN and infinities land on its faces).
    for (int i = 0; i < m; ++i) {
        fetch(i, q.data());
        for (int k = 0; k < ndim; ++k) {
            if (!(q[k] - q[k] == 0.0f)) continue;
            lo[k] = std::min(lo[k], q[k]);
            hi[k] = std::max(hi[k], q[k]);
        }
    }
    std::vector<std::pair<uint64_t, int32_t>> order(m);
    for (int i = 0; i < m; ++i) {
        fetch(i, q.data());
        order[i] = {z_order(q.data(), lo.data(), hi.data()), i};
    }
    std::sort(order.begin(), order.end());
    for (const auto& o : order) {
        fetch(o.second, q.data());
        if (closest_point(q.data(), index[o.second], false) != 0) return -1;
    }
    return 0;
}

#endif
