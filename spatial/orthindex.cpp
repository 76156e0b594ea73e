#include "orthindex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

int (*OrthIndex::logmsg)(const char* format, ...) = std::printf;

OrthIndex::OrthIndex()
    : ndim(0),
      npoints(0),
      points(nullptr),
      nresults(0),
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
    // 32-bit arithmetic, unsigned so that counts past the design wrap instead of overflowing.
    const uint32_t n = static_cast<uint32_t>(npoints), d = static_cast<uint32_t>(ndim);
    return static_cast<int32_t>(4u * (n * d + 8u * n) + 8u);
}

bool OrthIndex::check_serialized(const void* buffer, std::size_t length) {
    if (length < kHeaderBytes) return false;
    const int64_t n = header_word(buffer, 0), d = header_word(buffer, 1);
    if (n <= 0 || d <= 0) return false;
    // Both below 2^31, so the sum fits 64 bits; the length must stay within 32 bits.
    const int64_t words = n * d + 8 * n;
    if (words > (std::numeric_limits<int32_t>::max() - 8) / 4) return false;
    return static_cast<uint64_t>(4 * words + 8) == length;
}

OrthIndex* OrthIndex::unserialize(void* buffer) {
    OrthIndex* tree = new OrthIndex();
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    tree->npoints = header_word(buffer, 0);
    tree->ndim = header_word(buffer, 1);
    tree->points = reinterpret_cast<const float*>(bytes + kHeaderBytes);
    tree->nodes =
        reinterpret_cast<_Node*>(bytes + kHeaderBytes + 4 * static_cast<std::size_t>(tree->npoints) * tree->ndim);
    tree->own_nodes = false;
    tree->own_points = false;
    return tree;
}

std::unique_ptr<OrthIndex> OrthIndex::open(void* buffer, std::size_t length) {
    if (!check_serialized(buffer, length)) return nullptr;
    return std::unique_ptr<OrthIndex>(unserialize(buffer));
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
    // Outside a build there is no scratch array: borrow one for the call.
    std::unique_ptr<Keyed[]> own;
    Keyed* const saved = keyed;
    if (!keyed) {
        own.reset(new Keyed[n]);
        keyed = own.get();
    }
    sort_gathered(n, gather(dim, idx, n));
    for (int j = 0; j < n; ++j) idx[j] = keyed[j].idx;
    keyed = saved;
}

void OrthIndex::rank_points(int dim, int32_t* rank) {
    for (int i = 0; i < npoints; ++i) work[i] = i;
    sort_gathered(npoints, gather(dim, work, npoints));
    for (int r = 0; r < npoints; ++r) rank[keyed[r].idx] = r;
}

// ---------------------------------------------------------------------------------------------------
// The build for data without NaN: the same tree, with far fewer heap sorts.
//
// A heap sort fixes how equal coordinates are ordered, and that order reaches the tree only through
// subsets that hold equal coordinates: a subset whose coordinates along the node's dimension are all
// different sorts to the one ascending order whatever order it came in, and splits into the same
// halves. Such a node is split here by selection instead of a sort, and its children are told that
// the order they would have received is the ascending order along the parent's dimension; a child
// that holds ties itself restores that order (a plain sort, the keys being distinct) before its heap
// sort. The ranks of all points are first taken with a stable radix sort; the heap sort's ranks of a
// dimension are computed only when a rank split needs them: when equal coordinates straddle its
// median, or when its lists go on to nodes that sort.

namespace {

struct KeyGroup {
    float key;
    int32_t group;  // rank of the first point with the same coordinate, -1 when there is none
};

// An unsigned image of a float that is not NaN, in the same order; both zeros map to one value.
inline uint32_t ordered_bits(float x) {
    if (x == 0.0f) x = 0.0f;
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

struct Radix {
    uint32_t key;
    int32_t idx;
};

// Stable sort of a[0..n) by key (three passes of 11 bits), `tmp` holding n more entries; the
// result ends in `a`.
void radix_sort(Radix* a, Radix* tmp, int n) {
    static constexpr int kBits[3] = {0, 11, 22};
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = kBits[pass];
        int count[2049] = {0};
        for (int j = 0; j < n; ++j) ++count[((a[j].key >> shift) & 0x7ff) + 1];
        for (int b = 0; b < 2048; ++b) count[b + 1] += count[b];
        for (int j = 0; j < n; ++j) tmp[count[(a[j].key >> shift) & 0x7ff]++] = a[j];
        std::swap(a, tmp);
    }
    // Three passes leave the result in the caller's `tmp`; bring it back.
    std::memcpy(tmp, a, static_cast<std::size_t>(n) * sizeof(Radix));
}

struct ByKey {
    bool operator()(const OrthIndex::Keyed& a, const OrthIndex::Keyed& b) const { return a.key < b.key; }
};

}  // namespace

struct OrthIndex::Builder {
    static constexpr int kExactOrder = -1;

    // Where a subtree finds the coordinates of its points: `rec[i * d + k]` for the index i that
    // its lists hold, and the point's own index `global[i]` (i itself when `global` is null).
    struct Records {
        const KeyGroup* rec;
        const int32_t* global;
    };

    OrthIndex& t;
    int32_t** ranks;
    const int n, d;
    std::unique_ptr<bool[]> exact;       // ranks[k] are the heap sort's ranks
    std::unique_ptr<KeyGroup[]> groups;  // per coordinate, laid out as the points
    std::unique_ptr<int32_t[]> seen;     // per tie group, the last node that met it
    // A sorting subtree works on a copy of its points' records, numbered from 0, so that its
    // gathers stay in a small block of memory.
    std::unique_ptr<KeyGroup[]> local;
    std::unique_ptr<int32_t[]> local_idx;
    int local_size = 0;

    Builder(OrthIndex& tree, int32_t** rank_table)
        : t(tree),
          ranks(rank_table),
          n(tree.npoints),
          d(tree.ndim),
          exact(new bool[tree.ndim]),
          groups(new KeyGroup[static_cast<std::size_t>(tree.npoints) * tree.ndim]),
          seen(new int32_t[tree.npoints]) {
        for (int i = 0; i < n; ++i) seen[i] = -1;
        if (t.verbosity > 1) logmsg("OrthIndex: Sorting points\n");
        std::unique_ptr<Radix[]> a(new Radix[n]), tmp(new Radix[n]);
        for (int k = 0; k < d; ++k) {
            for (int i = 0; i < n; ++i) a[i] = Radix{ordered_bits(coordinate(i, k)), i};
            radix_sort(a.get(), tmp.get(), n);
            exact[k] = true;
            for (int r = 0; r < n;) {
                int e = r + 1;
                while (e < n && a[e].key == a[r].key) ++e;
                const int32_t group = e - r > 1 ? r : -1;
                if (group >= 0) exact[k] = false;  // ties: the radix order is not the heap's
                for (int j = r; j < e; ++j) {
                    ranks[k][a[j].idx] = j;
                    groups[static_cast<std::size_t>(a[j].idx) * d + k] = KeyGroup{coordinate(a[j].idx, k), group};
                }
                r = e;
            }
        }
        if (t.verbosity > 1) logmsg("OrthIndex: Done sorting points\n");
    }

    float coordinate(int i, int k) const { return t.points[static_cast<std::size_t>(i) * d + k]; }

    void make_exact(int k) {
        if (exact[k]) return;
        t.rank_points(k, ranks[k]);
        exact[k] = true;
    }

    // The subtree over `m` points with the indices in idx (global point indices) and the order of
    // idx known exactly.
    int build(int dim, int32_t* idx, int m) {
        if (m == 1 || !splits_by_sorting(n, m)) return split_ranked(dim, idx, m);
        if (m > local_size) {
            local.reset(new KeyGroup[static_cast<std::size_t>(m) * d]);
            local_idx.reset(new int32_t[m]);
            local_size = m;
        }
        for (int j = 0; j < m; ++j) {
            const KeyGroup* g = &groups[static_cast<std::size_t>(idx[j]) * d];
            std::copy(g, g + d, &local[static_cast<std::size_t>(j) * d]);
            local_idx[j] = j;
        }
        return split_sorted(dim, local_idx.get(), m, kExactOrder, Records{local.get(), idx});
    }

    // A node split by rank (or a leaf, over global indices).
    int split_ranked(int dim, int32_t* idx, int m) {
        const int me = t.nnodes;
        _Node* node = t.node_alloc();
        if (m == 1) {
            t.make_leaf(node, idx[0]);
            return me;
        }
        const int half = m / 2;
        int32_t* left = t.int_alloc(half + 1);
        int32_t* right = t.int_alloc(half + 1);
        t.split_by_rank(ranks[dim], idx, m, left, right);
        const bool straddle = coordinate(left[half - 1], dim) == coordinate(right[0], dim);
        const bool to_sorting = splits_by_sorting(n, half) || splits_by_sorting(n, m - half);
        if (!exact[dim] && (straddle || to_sorting)) {
            make_exact(dim);
            t.split_by_rank(ranks[dim], idx, m, left, right);
        }
        t.make_inner(node, right[0], dim);
        const int next = (dim + 1) % d;
        node->left = build(next, left, half);
        node->right = build(next, right, m - half);
        return me;
    }

    // A node split by sorting. `order` tells what order idx stands for: kExactOrder when it is the
    // order the documented build would hand this node, otherwise a dimension along which the
    // subset is ascending in that order (and holds no equal coordinates).
    int split_sorted(int dim, int32_t* idx, int m, int order, const Records& r) {
        const int me = t.nnodes;
        _Node* node = t.node_alloc();
        const auto key = [&](int32_t i, int k) -> const KeyGroup& {
            return r.rec[static_cast<std::size_t>(i) * d + k];
        };
        if (m == 1) {
            t.make_leaf(node, r.global ? r.global[idx[0]] : idx[0]);
            return me;
        }
        const int half = m / 2;
        Keyed* p = t.keyed;
        // Two points of one tie group in the subset: it holds equal coordinates.
        bool ties = false;
        for (int j = 0; j < m; ++j) {
            const KeyGroup& g = key(idx[j], dim);
            p[j] = Keyed{g.key, idx[j]};
            if (g.group >= 0 && !ties) {
                ties = seen[g.group] == me;
                seen[g.group] = me;
            }
        }
        int child_order = kExactOrder;
        if (!ties) {
            std::nth_element(p, p + half, p + m, ByKey());
            child_order = dim;
        } else {
            if (order != kExactOrder) {
                for (int j = 0; j < m; ++j) p[j] = Keyed{key(idx[j], order).key, idx[j]};
                std::sort(p, p + m, ByKey());
                for (int j = 0; j < m; ++j) p[j].key = key(p[j].idx, dim).key;
            }
            heap_sort<sift_down_bottom_up>(p, m);
        }
        for (int j = 0; j < m; ++j) idx[j] = p[j].idx;
        // The split is coordinate `dim` of the median, bit for bit as stored.
        node->point = -1;
        node->split = p[half].key;
        const int next = (dim + 1) % d;
        node->left = split_sorted(next, idx, half, child_order, r);
        node->right = split_sorted(next, idx + half, m - half, child_order, r);
        return me;
    }
};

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

    bool nan = false;
    for (std::size_t i = 0; i < ncoords; ++i) nan |= points[i] != points[i];

    std::unique_ptr<std::unique_ptr<int32_t[]>[]> rank_arrays(new std::unique_ptr<int32_t[]>[d]);
    std::unique_ptr<int32_t*[]> ranks(new int32_t*[d]);
    for (int k = 0; k < d; ++k) ranks[k] = (rank_arrays[k] = std::unique_ptr<int32_t[]>(new int32_t[n])).get();
    std::unique_ptr<int32_t[]> idx(new int32_t[n]);
    for (int i = 0; i < n; ++i) idx[i] = i;

    if (nan) {
        // NaN keys order as the heap leaves them: only the documented steps say where.
        if (verbosity > 1) logmsg("OrthIndex: Sorting points\n");
        for (int k = 0; k < d; ++k) rank_points(k, ranks[k]);
        if (verbosity > 1) logmsg("OrthIndex: Done sorting points\n");
        build_orthindex(ranks.get(), 0, idx.get(), n);
    } else {
        Builder builder(*this, ranks.get());
        builder.build(0, idx.get(), n);
    }

    release_build_scratch();
    if (verbosity > 1) logmsg("OrthIndex: Done creating tree\n");
    return 0;
}

int OrthIndex::build_orthindex(int32_t** ranks, int dim, int32_t* idx, int n) {
    const int me = nnodes;
    _Node* node = node_alloc();
    if (n == 1) {
        make_leaf(node, idx[0]);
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
        left = int_alloc(half + 1);
        right = int_alloc(half + 1);
        split_by_rank(ranks[dim], idx, n, left, right);
    }
    make_inner(node, right[0], dim);
    const int next = (dim + 1) % ndim;
    // Nodes live in one array, so `node` stays valid across the recursion.
    node->left = build_orthindex(ranks, next, left, half);
    node->right = build_orthindex(ranks, next, right, n - half);
    return me;
}

void OrthIndex::split_by_rank(const int32_t* rank, const int32_t* idx, int n, int32_t* left, int32_t* right) {
    for (int i = 0; i < npoints; ++i) work[i] = -1;
    for (int j = 0; j < n; ++j) work[rank[idx[j]]] = idx[j];
    const int half = n / 2;
    int found = 0;
    for (int r = 0; r < npoints && found < n; ++r) {
        const int32_t i = work[r];
        if (i < 0) continue;
        if (found < half) left[found] = i;
        else right[found - half] = i;
        ++found;
    }
}

void OrthIndex::make_leaf(_Node* node, int32_t point) {
    node->split = 0.0f;
    node->point = point;
    node->left = node->right = -1;
}

void OrthIndex::make_inner(_Node* node, int32_t median, int dim) {
    node->point = -1;
    node->split = points[static_cast<std::size_t>(median) * ndim + dim];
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

// One closest-point search. The answer is fixed: the smallest squared distance, ties going to the
// leaf of the plain descent and then to the leaf met first left before right, which is the lowest
// node number (nodes are numbered in pre-order). The search is free to visit the nearer child first
// and to skip any subtree that cannot hold a point that wins by that rule. The nearer-first walk
// from the root is the descent itself, so the tree is walked once.
//
// `Dim` is the number of dimensions when fixed at compile time, 0 when taken from the tree.
template <int Dim>
struct OrthIndex::Search {
    // Up to this many dimensions a subtree is bounded by its distance to the whole box of the splits
    // above it, beyond by the distance to its own splitting plane only.
    static constexpr int kBoxDims = 16;
    // Subtrees of up to `bucket` node slots are searched by a plain scan: fewer mispredicted
    // branches, but every leaf costs a load of its point. A split prunes less the more dimensions
    // there are, so the scans grow with them: 8 points up to 3-D, 16 up to 6-D, 32 beyond.
    static int bucket_nodes(int ndim) { return ndim <= 3 ? 15 : ndim <= 6 ? 31 : 63; }

    const OrthIndex& tree;
    const float* q;
    const bool box;
    const int bucket;
    float best = 0.0f;
    int index = -1;  // -1 until the descent has reached its leaf
    int best_node = -1;
    bool from_descent = false;  // `index` is still the descent leaf, which wins every tie
    bool damaged = false;
    bool done = false;
    float gap[kBoxDims];  // squared distance from q to the current subtree's box along each dimension

    Search(const OrthIndex& t, const float* query)
        : tree(t), q(query), box(dims() <= kBoxDims), bucket(bucket_nodes(dims())) {
        if (box)
            for (int k = 0; k < dims(); ++k) gap[k] = 0.0f;
    }

    int dims() const { return Dim > 0 ? Dim : tree.ndim; }

    float distance(int point) const {
        const float* x = tree.points + static_cast<std::size_t>(point) * dims();
        float t = 0.0f;
        for (int k = 0; k < dims(); ++k) {
            const float e = x[k] - q[k];
            t += e * e;
        }
        return t;
    }

    void fail() {
        damaged = true;
        done = true;
    }

    // Takes the leaf at `node` if it wins by the rule.
    void offer(int node) {
        const int point = tree.nodes[node].point;
        if (point >= tree.npoints) {
            fail();
            return;
        }
        const float t = distance(point);
        if (t < best || (t == best && !from_descent && node < best_node)) {
            best = t;
            index = point;
            best_node = node;
            from_descent = false;
        }
    }

    // The end of the descent, inside the subtree [node, end): follow the nearer child to a leaf.
    void descend(int node, int dim, int end) {
        for (;;) {
            const _Node& n = tree.nodes[node];
            if (n.point >= 0) break;
            // Indices increase strictly inside [node, end), so this ends within end - node steps.
            const bool go_left = n.split > q[dim];
            const int child = go_left ? n.left : n.right;
            if (!children_in_order(node, n, end) || child < 0) return fail();
            if (go_left) end = left_end(n, end);
            node = child;
            dim = dim + 1 == dims() ? 0 : dim + 1;
        }
        if (tree.nodes[node].point >= tree.npoints) return fail();
        index = tree.nodes[node].point;
        best = distance(index);
        best_node = node;
        from_descent = true;
        // A NaN distance is never beaten (no comparison with it holds): the descent leaf stands.
        if (best != best) done = true;
    }

    // A subtree at `node` whose points all lie at least `bound` from q cannot improve the answer.
    // `bound` is rounded as a point distance is (the same terms in the same order, each no larger),
    // so it never exceeds the distance of a point inside.
    bool cannot_win(float bound, int node) const {
        return bound > best || (bound == best && (from_descent || node > best_node));
    }

    // The subtree at `node` splitting dimension `dim`, occupying the node range [node, end).
    void walk(int node, int dim, int end, int depth) {
        if (end - node <= bucket) {
            if (index < 0) {
                descend(node, dim, end);
                if (done) return;
            }
            // The subtree occupies [node, end) by itself: offer its leaves in node order.
            for (int j = node; j < end && !damaged; ++j)
                if (tree.nodes[j].point >= 0) offer(j);
            return;
        }
        const _Node& n = tree.nodes[node];
        if (n.point >= 0) {
            if (index < 0) return descend(node, dim, end);
            return offer(node);
        }
        if (depth >= kMaxDepth || !children_in_order(node, n, end)) return fail();
        const bool near_left = n.split > q[dim];
        const int near = near_left ? n.left : n.right;
        const int far = near_left ? n.right : n.left;
        const int mid = left_end(n, end);
        const int next = dim + 1 == dims() ? 0 : dim + 1;
        // The far child is often walked right after the near one; start loading it.
        if (far >= 0) __builtin_prefetch(&tree.nodes[far]);
        if (near >= 0) walk(near, next, near_left ? mid : end, depth + 1);
        else if (index < 0) return fail();  // the descent has nowhere to go
        if (done || far < 0) return;
        const float e = n.split - q[dim];
        const float plane = e * e;
        if (box) {
            const float saved = gap[dim];
            gap[dim] = plane;
            float bound = 0.0f;
            for (int k = 0; k < dims(); ++k) bound += gap[k];
            if (!cannot_win(bound, far)) walk(far, next, near_left ? end : mid, depth + 1);
            gap[dim] = saved;
        } else if (!cannot_win(plane, far)) {
            walk(far, next, near_left ? end : mid, depth + 1);
        }
    }
};

template <int Dim>
int OrthIndex::nearest(const float* q, int& index) const {
    Search<Dim> s(*this, q);
    s.walk(0, 0, 2 * npoints - 1, 0);
    index = s.index;
    return s.damaged ? -1 : 0;
}

int OrthIndex::closest_point(const float* q, int& index, bool approximate) {
    if (!approximate) {
        switch (ndim) {
            case 1: return nearest<1>(q, index);
            case 2: return nearest<2>(q, index);
            case 3: return nearest<3>(q, index);
            case 4: return nearest<4>(q, index);
            case 5: return nearest<5>(q, index);
            case 6: return nearest<6>(q, index);
            default: return nearest<0>(q, index);
        }
    }
    index = -1;
    int node = 0, dim = 0, end = 2 * npoints - 1;
    for (int depth = 0;; ++depth) {
        const _Node& n = nodes[node];
        if (n.point >= 0) break;
        const bool go_left = n.split > q[dim];
        const int child = go_left ? n.left : n.right;
        if (depth >= kMaxDepth || !children_in_order(node, n, end) || child < 0) return -1;
        if (go_left) end = left_end(n, end);
        node = child;
        dim = (dim + 1) % ndim;
    }
    if (nodes[node].point >= npoints) return -1;
    index = nodes[node].point;
    return 0;
}

uint64_t OrthIndex::z_order(const float* q, const float* lo, const float* hi) const {
    // Up to 63 bits in all, at most 21 per dimension; dimensions beyond 63 do not count.
    const int used = std::min(ndim, 63);
    const int bits = std::min(21, 63 / used);
    const double cells = static_cast<double>((1u << bits) - 1);
    uint32_t cell[63];
    for (int k = 0; k < used; ++k) {
        double u =
            hi[k] > lo[k] ? (static_cast<double>(q[k]) - lo[k]) / (static_cast<double>(hi[k]) - lo[k]) : 0.0;
        if (!(u > 0.0)) u = 0.0;  // also NaN
        if (u > 1.0) u = 1.0;
        cell[k] = static_cast<uint32_t>(u * cells);
    }
    uint64_t code = 0;
    for (int b = bits - 1; b >= 0; --b)
        for (int k = 0; k < used; ++k) code = (code << 1) | ((cell[k] >> b) & 1u);
    return code;
}

int OrthIndex::get_points_in_range(const float* const* box) {
    if (!results) results = new int32_t[npoints];
    nresults = 0;
    bool damaged = false;
    range_search(0, box, 0, 2 * npoints - 1, 0, damaged);
    return damaged ? -1 : 0;
}

void OrthIndex::range_search(int node, const float* const* box, int dim, int end, int depth, bool& damaged) {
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
