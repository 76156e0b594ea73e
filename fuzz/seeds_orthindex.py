#!/usr/bin/python3
"""Writes the seed corpus of the kd-tree harness into fuzz/corpus/orthindex/ (run from anywhere).

Each seed is a harness input. Byte 0 even: a flags byte (bit 0 double queries, bit 1 the tree's
length from its header words), two bytes of tail length, then a serialized tree and the bytes its
queries and boxes are drawn from: trees as the build makes them (written here by the documented
build) and damaged ones. Byte 0 odd: dimensions, coordinate style (bits 0-1: grid, grid with special
values, raw float bits, fine grid; bit 2 double queries), grid size and a 16-bit point count, then
the coordinates.
"""
import math
import os
import random
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "orthindex")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def build(points, d):
    """The documented build: nodes as (split, point, left, right) in pre-order."""
    n = len(points)
    key = lambda i, k: points[i][k]

    def heapsort(dim, idx):
        def sift(v, h, m):
            c = 2 * h + 1
            while c < m:
                if c + 1 < m and key(idx[c + 1], dim) > key(idx[c], dim):
                    c += 1
                if key(idx[c], dim) > key(v, dim):
                    idx[h] = idx[c]
                    h = c
                    c = 2 * h + 1
                else:
                    break
            idx[h] = v

        m = len(idx)
        for s in range(m // 2 - 1, -1, -1):
            sift(idx[s], s, m)
        for k in range(m - 1, 0, -1):
            v = idx[k]
            idx[k] = idx[0]
            sift(v, 0, k)

    ranks = []
    for k in range(d):
        tmp = list(range(n))
        heapsort(k, tmp)
        r = [0] * n
        for pos, i in enumerate(tmp):
            r[i] = pos
        ranks.append(r)
    nodes = []

    def node(dim, idx):
        me = len(nodes)
        nodes.append(None)
        m = len(idx)
        if m == 1:
            nodes[me] = (0.0, idx[0], -1, -1)
            return me
        half = m // 2
        if n > m * math.log(m):
            heapsort(dim, idx)
        else:
            idx = sorted(idx, key=lambda i: ranks[dim][i])
        left, right = idx[:half], idx[half:]
        split = key(right[0], dim)
        l = node((dim + 1) % d, left)
        r = node((dim + 1) % d, right)
        nodes[me] = (split, -1, l, r)
        return me

    node(0, list(range(n)))
    return nodes


def serialized(points, d):
    nodes = build(points, d)
    b = struct.pack("<ii", len(points), d)
    b += b"".join(struct.pack("<%df" % d, *p) for p in points)
    b += b"".join(struct.pack("<fiii", *nd) for nd in nodes)
    return b + bytes(16)  # the last slot, zero as in the build gateway's buffer


def seed(name, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes(content))


def outside(name, tree, tail, flags=2):
    seed(name, bytes([0, flags, 0, 0]) + tree + tail)


def points_input(name, d, style, side, n, coordinates):
    seed(name, bytes([1, d - 1, style, side - 1]) + struct.pack("<H", n - 1) + bytes(coordinates))


def with_node(tree, n, d, j, field, value):
    b = bytearray(tree)
    struct.pack_into("<i", b, 8 + 4 * n * d + 16 * j + 4 * field, value)
    return bytes(b)


os.makedirs(HERE, exist_ok=True)
rng = random.Random(5)
tail = bytes(rng.randrange(256) for _ in range(300))

# Trees as the build makes them: the documented two-point example, a few random and gridded sets.
two = serialized([(5.0,), (3.0,)], 1)
outside("two_points", two, tail)
outside("one_point", serialized([(4.5, -1.0)], 2), tail)
random3 = [tuple(f32(rng.random()) for _ in range(3)) for _ in range(40)]
t3 = serialized(random3, 3)
outside("random_40x3", t3, tail)
outside("random_40x3_double", t3, tail, flags=3)
grid = [tuple(float(rng.randrange(4)) for _ in range(2)) for _ in range(60)]
outside("grid_60x2", serialized(grid, 2), tail)
outside("random_8x7", serialized([tuple(f32(rng.uniform(-1, 1)) for _ in range(7)) for _ in range(8)], 7), tail)
outside("random_5x18", serialized([tuple(f32(rng.uniform(-1, 1)) for _ in range(18)) for _ in range(5)], 18), tail)

# Damaged trees: children out of range or out of order, points past the end, a deep chain, headers
# that do not give the length.
outside("child_past_nodes", with_node(t3, 40, 3, 0, 2, 79), tail)
outside("children_equal", with_node(t3, 40, 3, 0, 3, 1), tail)
outside("child_above_parent", with_node(t3, 40, 3, 2, 2, 0), tail)
outside("point_past_end", with_node(t3, 40, 3, 0, 1, 40), tail)
chain = bytearray(t3)
for j in range(70):
    struct.pack_into("<fiii", chain, 8 + 4 * 40 * 3 + 16 * j, 1e30, -1, j + 1, -1)
outside("chain_70", bytes(chain), tail)
outside("header_short_by_one", t3[:-1], tail, flags=0)
outside("header_zero_points", struct.pack("<ii", 0, 3) + t3[8:], tail)
outside("header_huge", struct.pack("<ii", 0x7FFFFFFF, 0x7FFFFFFF) + t3[8:], tail)
outside("empty", b"", b"", flags=0)

# Point sets for the build: grids full of ties, special values, raw bits, many points from few bytes.
points_input("grid_1d", 1, 0, 5, 200, [rng.randrange(256) for _ in range(200)])
points_input("grid_3d", 3, 0, 4, 300, [rng.randrange(256) for _ in range(900)])
points_input("specials_2d", 2, 1, 6, 150, [rng.randrange(256) for _ in range(300)])
points_input("raw_bits_3d", 3, 2, 1, 30, [rng.randrange(256) for _ in range(360)])
points_input("fine_6d_double", 6, 3 | 4, 1, 100, [rng.randrange(256) for _ in range(600)])
points_input("grid_20d", 20, 0, 3, 40, [rng.randrange(256) for _ in range(800)])
points_input("all_equal", 2, 0, 1, 500, [7] * 10)
points_input("large_from_filler", 2, 0, 16, 8000, [])
points_input("one_point", 4, 0, 2, 1, [1, 2, 3, 4])
