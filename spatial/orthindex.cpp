#include "orthindex.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

int (*OrthIndex::logmsg)(const char* format, ...) = std::printf;

OrthIndex::OrthIndex()
    : points(nullptr),
      results(nullptr),
      own_points(false),
      work(nullptr),
      nodes(nullptr),
      nnodes(0),
      own_nodes(true),
      pool(nullptr),
      pool_used(0),
      verbosity(0),
      keyed(nullptr) {}

OrthIndex::OrthIndex(const float* points, int npoints, int ndim) : OrthIndex() {
    create(points, npoints, ndim, false, nullptr);
}

OrthIndex::~OrthIndex() {
    delete[] work;
    if (own_points) delete[] points;
    delete[] results;
    if (own_nodes) delete[] nodes;
    delete[] pool;
    delete[] keyed;
}

// ---------------------------------------------------------------------------------------------------
// Serialized form

namespace {

constexpr std::size_t kHeaderBytes = 8;

int32_t header_word(const void* buffer, int i) {
    int32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(buffer) + 4 * i, sizeof word);
    return word;
}

}  // namespace

int OrthIndex::get_serialize_length(int npoints, int ndim) {
    return 4 * (npoints * ndim + 8 * npoints) + 8;
}

bool OrthIndex::check_serialized(const void* buffer, std::size_t length) {
    if (length < kHeaderBytes) return false;
    const int64_t n = header_word(buffer, 0), d = header_word(buffer, 1);
    if (n <= 0 || d <= 0) return false;
    const int64_t expected = 4 * (n * d + 8 * n) + 8;  // both below 2^31: no overflow in 64 bits
    return expected <= std::numeric_limits<int32_t>::max() &&
           static_cast<uint64_t>(expected) == length;
}

OrthIndex* OrthIndex::unserialize(void* buffer) {
    OrthIndex* tree = new OrthIndex();
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    tree->npoints = header_word(buffer, 0);
    tree->ndim = header_word(buffer, 1);
    tree->points = reinterpret_cast<const float*>(bytes + kHeaderBytes);
    tree->nodes = reinterpret_cast<_Node*>(bytes + kHeaderBytes +
                                           4 * static_cast<std::size_t>(tree->npoints) * tree->ndim);
    tree->own_nodes = false;
    tree->own_points = false;
    return tree;
}

int OrthIndex::create(const float* pts, int n, int d, void* buffer) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const int32_t header[2] = {n, d};
    std::memcpy(bytes, header, sizeof header);
    const std::size_t ncoords = static_cast<std::size_t>(n) * d;
    std::memcpy(bytes + kHeaderBytes, pts, ncoords * sizeof(float));
    return create(reinterpret_cast<const float*>(bytes + kHeaderBytes), n, d, false,
                  reinterpret_cast<_Node*>(bytes + kHeaderBytes + 4 * ncoords));
}

// ---------------------------------------------------------------------------------------------------
// Construction

void OrthIndex::release_build_scratch() {
    delete[] work;
    work = nullptr;
    delete[] pool;
    pool = nullptr;
    delete[] keyed;
    keyed = nullptr;
}

namespace {

// Ints the rank-split nodes of a tree over `npoints` points take from the pool: two blocks of
// floor(n/2) + 1 per such node. Sizes only shrink going down, so the walk stops at the first node
// that sorts instead.
int64_t rank_pool_size(int npoints, int n) {
    if (n == 1 || OrthIndex::splits_by_sorting(npoints, n)) return 0;
    return 2 * (n / 2 + 1) + rank_pool_size(npoints, n / 2) + rank_pool_size(npoints, n - n / 2);
}

// The binary max-heap sort of the build, on keys gathered next to their point indices. The heap
// rules fix the order of equal keys, and through it the tree, so every variant here makes exactly
// the moves of the plain sift-down: the left child wins a tie (or a NaN comparison), and an entry
// moves up only past a strictly greater key.
using Keyed = OrthIndex::Keyed;

// The plain sift-down of `v` from position h in a heap of size m.
inline void sift_down(Keyed* a, Keyed v, int h, int m) {
    int c = 2 * h + 1;
    while (c < m) {
        if (c + 1 < m && a[c + 1].key > a[c].key) ++c;
        if (!(a[c].key > v.key)) break;
        a[h] = a[c];
        h = c;
        c = 2 * h + 1;
    }
    a[h] = v;
}

// The same result with fewer comparisons, valid when no key is NaN: the path of larger children
// carries non-increasing keys below h, so the entries that move up are a prefix of it. Walk the path
// to the bottom moving every entry up, then walk back moving down again those not greater than v.
inline void sift_down_bottom_up(Keyed* a, Keyed v, int h, int m) {
    const int top = h;
    int c = 2 * h + 1;
    while (c + 1 < m) {
        c += a[c + 1].key > a[c].key;
        a[h] = a[c];
        h = c;
        c = 2 * h + 1;
    }
    if (c < m) {
        a[h] = a[c];
        h = c;
    }
    while (h > top) {
        const int parent = (h - 1) / 2;
        if (a[parent].key > v.key) break;
        a[h] = a[parent];
        h = parent;
    }
    a[h] = v;
}

template <void (*Sift)(Keyed*, Keyed, int, int)>
void heap_sort(Keyed* a, int n) {
    for (int s = n / 2 - 1; s >= 0; --s) Sift(a, a[s], s, n);
    for (int m = n - 1; m >= 1; --m) {
        const Keyed v = a[m];
        a[m] = a[0];
        Sift(a, v, 0, m);
    }
}

}  // namespace

bool OrthIndex::splits_by_sorting(int npoints, int n) {
    return static_cast<double>(npoints) > n * std::log(static_cast<double>(n));
}

bool OrthIndex::gather(int dim, const int32_t* idx, int n) {
    const float* key = points + dim;
    const std::size_t stride = static_cast<std::size_t>(ndim);
    bool nan = false;
    for (int j = 0; j < n; ++j) {
        const float x = key[idx[j] * stride];
        keyed[j].key = x;
        keyed[j].idx = idx[j];
        nan |= x != x;
    }
    return nan;
}

void OrthIndex::sort_gathered(int n, bool nan) {
    if (nan) heap_sort<sift_down>(keyed, n);
    else heap_sort<sift_down_bottom_up>(keyed, n);
}

void OrthIndex::heapsort(int dim, int32_t* idx, int n) {
    Keyed* const mine = keyed;
    Keyed* scratch = keyed ? keyed : new Keyed[n];
    keyed = scratch;
    sort_gathered(n, gather(dim, idx, n));
    for (int j = 0; j < n; ++j) idx[j] = scratch[j].idx;
    keyed = mine;
    if (!mine) delete[] scratch;
}

int OrthIndex::create(const float* pts, int n, int d, bool copy, _Node* given) {
    ndim = d;
    npoints = n;
    const std::size_t ncoords = static_cast<std::size_t>(n) * d;
    if (own_points) delete[] points;
    points = nullptr;
    if (copy) {
        float* mine = new float[ncoords];
        std::memcpy(mine, pts, ncoords * sizeof(float));
        points = mine;
    } else {
        points = pts;
    }
    own_points = copy;

    delete[] work;
    work = nullptr;
    work = new int32_t[n];

    if (own_nodes) delete[] nodes;
    nodes = nullptr;
    if (given) {
        nodes = given;
        own_nodes = false;
    } else {
        nodes = new _Node[2 * static_cast<std::size_t>(n) + 1];
        own_nodes = true;
    }

    // The pool holds exactly what the rank splits take (far less than n log2 n ints).
    nnodes = 0;
    delete[] pool;
    pool = nullptr;
    pool = new int32_t[static_cast<std::size_t>(rank_pool_size(n, n))];
    pool_used = 0;

    delete[] keyed;
    keyed = nullptr;
    keyed = new Keyed[n];

    int32_t** ranks = new int32_t*[d];
    if (verbosity > 1) logmsg("OrthIndex: Sorting points\n");
    int32_t* idx = new int32_t[n];
    for (int k = 0; k < d; ++k) {
        ranks[k] = new int32_t[n];
        for (int i = 0; i < n; ++i) idx[i] = i;
        sort_gathered(n, gather(k, idx, n));
        for (int r = 0; r < n; ++r) ranks[k][keyed[r].idx] = r;
    }
    if (verbosity > 1) logmsg("OrthIndex: Done sorting points\n");

    for (int i = 0; i < n; ++i) idx[i] = i;
    build_orthindex(ranks, 0, idx, n);

    for (int k = 0; k < d; ++k) delete[] ranks[k];
    delete[] ranks;
    delete[] idx;
    release_build_scratch();
    if (verbosity > 1) logmsg("OrthIndex: Done creating tree\n");
    return 0;
}

int OrthIndex::build_orthindex(int32_t** ranks, int dim, int32_t* idx, int n) {
    const int me = nnodes;
    _Node* node = node_alloc();
    if (n == 1) {
        node->split = 0.0f;
        node->point = idx[0];
        node->left = node->right = -1;
        return me;
    }
    const int half = n / 2;
    int32_t *left, *right;
    if (splits_by_sorting(npoints, n)) {
        sort_gathered(n, gather(dim, idx, n));
        for (int j = 0; j < n; ++j) idx[j] = keyed[j].idx;
        left = idx;
        right = idx + half;
    } else {
        for (int i = 0; i < npoints; ++i) work[i] = -1;
        const int32_t* rank = ranks[dim];
        for (int j = 0; j < n; ++j) work[rank[idx[j]]] = idx[j];
        left = int_alloc(half + 1);
        right = int_alloc(half + 1);
        int found = 0;
        for (int r = 0; r < npoints && found < n; ++r) {
            const int32_t i = work[r];
            if (i < 0) continue;
            if (found < half) left[found] = i;
            else right[found - half] = i;
            ++found;
        }
    }
    node->point = -1;
    node->split = points[static_cast<std::size_t>(right[0]) * ndim + dim];  // the median
    const int next = (dim + 1) % ndim;
    // Nodes live in one array, so `node` stays valid across the recursion.
    node->left = build_orthindex(ranks, next, left, half);
    node->right = build_orthindex(ranks, next, right, n - half);
    return me;
}

OrthIndex::_Node* OrthIndex::node_alloc() {
    ++nnodes;
    if (nnodes > 2 * npoints) return nullptr;
    return nodes + (nnodes - 1);
}

int32_t* OrthIndex::int_alloc(int k) {
    if (!pool) return nullptr;
    int32_t* block = pool + pool_used;
    pool_used += k;
    return block;
}

// ---------------------------------------------------------------------------------------------------
// Queries

float OrthIndex::distance(const float* q, int point) const {
    const float* x = points + static_cast<std::size_t>(point) * ndim;
    float t = 0.0f;
    for (int k = 0; k < ndim; ++k) {
        const float e = x[k] - q[k];
        t += e * e;
    }
    return t;
}

namespace {

// The children of an inner node keep the pre-order layout of a built tree: each lies after its parent
// and before `end`, the left one before the right one, so the two subtrees occupy disjoint node ranges
// and no walk visits a node twice. A negative child ends its branch.
bool children_in_order(int node, const OrthIndex::_Node& n, int end) {
    const bool left_ok = n.left < 0 || (node < n.left && n.left < end);
    const bool right_ok = n.right < 0 || (node < n.right && n.right < end);
    return left_ok && right_ok && (n.left < 0 || n.right < 0 || n.left < n.right);
}

// Where the left subtree's node range ends.
int left_end(const OrthIndex::_Node& n, int end) { return n.right >= 0 ? n.right : end; }

}  // namespace

int OrthIndex::closest_point(const float* q, int& index, bool approximate) {
    index = -1;
    const int end = 2 * npoints - 1;
    int node = 0, dim = 0, hi = end;
    for (int depth = 0;; ++depth) {
        const _Node& n = nodes[node];
        if (n.point >= 0) {
            if (n.point >= npoints) return -1;
            index = n.point;
            break;
        }
        if (depth >= kMaxDepth || !children_in_order(node, n, hi)) return -1;
        const bool go_left = n.split > q[dim];
        const int child = go_left ? n.left : n.right;
        if (child < 0) return -1;
        if (go_left) hi = left_end(n, hi);
        node = child;
        dim = (dim + 1) % ndim;
    }
    if (approximate) return 0;
    float best = distance(q, index);
    bool damaged = false;
    check_border_distance(0, 0, q, best, index, end, 0, damaged);
    return damaged ? -1 : 0;
}

void OrthIndex::check_border_distance(int node, int dim, const float* q, float& best, int& index,
                                      int end, int depth, bool& damaged) {
    if (node < 0) return;
    const _Node& n = nodes[node];
    if (n.point >= 0) {
        if (n.point >= npoints) {
            damaged = true;
            return;
        }
        const float t = distance(q, n.point);
        if (best > t) {
            best = t;
            index = n.point;
        }
        return;
    }
    if (depth >= kMaxDepth || !children_in_order(node, n, end)) {
        damaged = true;
        return;
    }
    const float s = n.split;
    const float e = s - q[dim];
    const float t = e * e;
    const int next = (dim + 1) % ndim;
    const int mid = left_end(n, end);
    if (t > best) {
        if (s > q[dim]) check_border_distance(n.left, next, q, best, index, mid, depth + 1, damaged);
        else check_border_distance(n.right, next, q, best, index, end, depth + 1, damaged);
    } else {
        check_border_distance(n.left, next, q, best, index, mid, depth + 1, damaged);
        check_border_distance(n.right, next, q, best, index, end, depth + 1, damaged);
    }
}

int OrthIndex::get_points_in_range(const float* const* box) {
    if (!results) results = new int32_t[npoints];
    nresults = 0;
    bool damaged = false;
    range_search(0, box, 0, 2 * npoints - 1, 0, damaged);
    return damaged ? -1 : 0;
}

void OrthIndex::range_search(int node, const float* const* box, int dim, int end, int depth,
                             bool& damaged) {
    if (node < 0) return;
    const _Node& n = nodes[node];
    if (n.point >= 0) {
        // A tree of 2*npoints - 1 nodes has at most npoints leaves; the guard keeps a crafted one
        // from writing past `results` all the same.
        if (n.point >= npoints || nresults >= npoints) {
            damaged = true;
            return;
        }
        const float* x = points + static_cast<std::size_t>(n.point) * ndim;
        for (int k = 0; k < ndim; ++k)
            if (box[k][0] > x[k] || x[k] > box[k][1]) return;
        results[nresults++] = n.point;
        return;
    }
    if (depth >= kMaxDepth || !children_in_order(node, n, end)) {
        damaged = true;
        return;
    }
    const float s = n.split;
    const int next = (dim + 1) % ndim;
    if (s >= box[dim][0]) range_search(n.left, box, next, left_end(n, end), depth + 1, damaged);
    if (box[dim][1] >= s) range_search(n.right, box, next, end, depth + 1, damaged);
}
