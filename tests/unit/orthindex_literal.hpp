// The documented kd-tree build and queries, written as plainly as possible: the oracle that the
// class must match byte for byte and answer for answer (the unit tests and the fuzzing harness).
#ifndef QUOR_TESTS_ORTHINDEX_LITERAL_HPP
#define QUOR_TESTS_ORTHINDEX_LITERAL_HPP

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "orthindex.hpp"

namespace orthindex_oracle {

using Node = OrthIndex::_Node;
using Bytes = std::vector<unsigned char>;

// Builds the tree and answers queries from the points alone, which stay the caller's and must
// outlive the object. The constructor heap-sorts the points once per dimension to get their ranks;
// the recursive build then writes nodes in preorder, taking the next dimension at each level. The
// serialized bytes and the walks read that node array. The exact search starts from the leaf of a
// plain descent, and a brute-force scan starts from the same leaf to check the tie rule.
struct Literal {
    const float* pts;
    int n, d;
    std::vector<Node> nodes;
    std::vector<int> work;

    float key(int i, int dim) const { return pts[static_cast<std::size_t>(i) * d + dim]; }

    // Fills the hole at h with v after moving larger children up. Both comparisons are strict, so
    // the left child wins between equals and v stays above an equal child; this fixes the order of
    // ties, which shows in the bytes.
    void sift(int dim, int* idx, int v, int h, int m) const {
        int c = 2 * h + 1;
        while (c < m) {
            if (c + 1 < m && key(idx[c + 1], dim) > key(idx[c], dim)) c = c + 1;
            if (key(idx[c], dim) > key(v, dim)) {
                idx[h] = idx[c];
                h = c;
                c = 2 * h + 1;
            } else {
                break;
            }
        }
        idx[h] = v;
    }

    void heapsort(int dim, int* idx, int m) const {
        for (int s = m / 2 - 1; s >= 0; --s) sift(dim, idx, idx[s], s, m);
        for (int k = m - 1; k >= 1; --k) {
            const int v = idx[k];
            idx[k] = idx[0];
            sift(dim, idx, v, 0, k);
        }
    }

    int build(const std::vector<std::vector<int>>& ranks, int dim, std::vector<int> idx) {
        const int me = static_cast<int>(nodes.size());
        // The slot is taken before the recursion, so a parent precedes its subtrees and the left
        // child is me + 1. It is filled later by index, as push_back may move the array.
        nodes.push_back(Node{0.0f, -1, -1, -1});
        const int m = static_cast<int>(idx.size());
        if (m == 1) {
            nodes[me] = Node{0.0f, idx[0], -1, -1};
            return me;
        }
        const int half = m / 2;
        std::vector<int> left, right;
        // Small parts are sorted directly, large ones picked out of the ranks: with n = 1000, 250
        // points give 250 ln 250 = 1380 and use the ranks, 125 give about 604 and are sorted. The
        // two ways can order equal keys differently.
        if (static_cast<double>(n) > m * std::log(static_cast<double>(m))) {
            heapsort(dim, idx.data(), m);
            left.assign(idx.begin(), idx.begin() + half);
            right.assign(idx.begin() + half, idx.end());
        } else {
            std::fill(work.begin(), work.end(), -1);
            for (int i : idx) work[ranks[dim][i]] = i;
            for (int r = 0; r < n; ++r) {
                if (work[r] < 0) continue;
                if (static_cast<int>(left.size()) < half) left.push_back(work[r]);
                else right.push_back(work[r]);
            }
        }
        // Without NaN this is the smallest key of the right half. Equal keys may lie on the left
        // too, so a range that ends on the plane must visit both sides.
        const float split = key(right[0], dim);
        const int next = (dim + 1) % d;
        const int l = build(ranks, next, left);
        const int r = build(ranks, next, right);
        nodes[me] = Node{split, -1, l, r};
        return me;
    }

    Literal(const float* p, int np, int nd) : pts(p), n(np), d(nd), work(np) {
        std::vector<std::vector<int>> ranks(d, std::vector<int>(n));
        for (int k = 0; k < d; ++k) {
            std::vector<int> tmp(n);
            for (int i = 0; i < n; ++i) tmp[i] = i;
            heapsort(k, tmp.data(), n);
            for (int r = 0; r < n; ++r) ranks[k][tmp[r]] = r;
        }
        std::vector<int> idx(n);
        for (int i = 0; i < n; ++i) idx[i] = i;
        build(ranks, 0, idx);
    }

    // The serialized form, the last node slot zero as in a zero-filled buffer.
    Bytes serialized() const {
        Bytes b(8 + 4 * static_cast<std::size_t>(n) * d + 32 * static_cast<std::size_t>(n), 0);
        const int header[2] = {n, d};
        std::memcpy(b.data(), header, 8);
        std::memcpy(b.data() + 8, pts, 4 * static_cast<std::size_t>(n) * d);
        std::memcpy(b.data() + 8 + 4 * static_cast<std::size_t>(n) * d, nodes.data(), nodes.size() * sizeof(Node));
        return b;
    }

    float dist(const float* q, int i) const {
        float t = 0.0f;
        for (int k = 0; k < d; ++k) {
            const float e = key(i, k) - q[k];
            t += e * e;
        }
        return t;
    }

    void border(int node, int dim, const float* q, float& best, int& index) const {
        if (node < 0) return;
        const Node& nd = nodes[node];
        if (nd.point >= 0) {
            const float t = dist(q, nd.point);
            // Strict, so the point found first keeps a tie; the left side goes first, which makes
            // that the lower leaf node.
            if (best > t) {
                best = t;
                index = nd.point;
            }
            return;
        }
        const float t = (nd.split - q[dim]) * (nd.split - q[dim]);
        const int next = (dim + 1) % d;
        if (t > best) {
            border(nd.split > q[dim] ? nd.left : nd.right, next, q, best, index);
        } else {
            border(nd.left, next, q, best, index);
            border(nd.right, next, q, best, index);
        }
    }

    int closest(const float* q, bool approximate) const {
        int node = 0, dim = 0;
        while (nodes[node].point < 0) {
            node = nodes[node].split > q[dim] ? nodes[node].left : nodes[node].right;
            dim = (dim + 1) % d;
        }
        int index = nodes[node].point;
        if (approximate) return index;
        float best = dist(q, index);
        // The descent leaf is already the best here, so only a strictly nearer point replaces it.
        border(0, 0, q, best, index);
        return index;
    }

    void range(int node, const float* lo, const float* hi, int dim, std::vector<int>& out) const {
        if (node < 0) return;
        const Node& nd = nodes[node];
        if (nd.point >= 0) {
            // Both ends belong to the box. A NaN coordinate fails neither comparison, so it does
            // not exclude its point.
            for (int k = 0; k < d; ++k)
                if (lo[k] > key(nd.point, k) || key(nd.point, k) > hi[k]) return;
            out.push_back(nd.point);
            return;
        }
        const int next = (dim + 1) % d;
        if (nd.split >= lo[dim]) range(nd.left, lo, hi, next, out);
        if (hi[dim] >= nd.split) range(nd.right, lo, hi, next, out);
    }
};

// Brute force by the tie rule: the smallest distance; among equals the descent leaf, then the lowest
// leaf node.
inline int brute_closest(const Literal& lit, const float* q) {
    const int approx = lit.closest(q, true);
    float best = lit.dist(q, approx);
    int index = approx, node = -1;
    for (int j = 0; j < static_cast<int>(lit.nodes.size()); ++j) {
        const int p = lit.nodes[j].point;
        if (p < 0) continue;
        const float t = lit.dist(q, p);
        // While node is -1 the descent leaf holds the answer and an equal distance does not
        // replace it; only a strictly smaller one does.
        if (t < best || (t == best && node >= 0 && j < node)) {
            best = t;
            index = p;
            node = j;
        }
    }
    return index;
}

}  // namespace orthindex_oracle

#endif
