#!/usr/bin/python3
"""Writes the seed corpus of the INR harness into fuzz/corpus/inr/ (run from anywhere).

Each seed is a harness input: a form byte (0 plain, 1 gzip, 2 two gzip members, 3 gzip cut short,
4 raw bytes under a .gz name, 5 gzip under a plain name), a split or cut byte (which also picks the
piece size of a streamed read and, by its lowest bit, the type a header is written back as), then
the content: small volumes, fields and tensors of every element type, headers the parser must take
apart with care, headers of several 256-byte blocks, big-endian voxels, headers whose values a read
must refuse, and gzip streams (stored as they are) that inflate to more than zlib reads ahead,
damaged or cut inside the voxels, or damaged inside the header.
"""
import gzip
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "inr")
TYPES = {  # struct format: TYPE, PIXSIZE
    "B": ("fixed", "8 bits"), "H": ("fixed", "16 bits"), "I": ("fixed", "32 bits"),
    "b": ("signed fixed", "8 bits"), "h": ("signed fixed", "16 bits"), "i": ("signed fixed", "32 bits"),
    "f": ("float", "32 bits"), "d": ("float", "64 bits"),
}


def header(lines, first="#INRIMAGE-4#{\n", blocks=1):
    text = (first + lines).encode()
    assert len(text) <= 256 * blocks - 4, len(text)
    return text + b"\n" * (256 * blocks - 4 - len(text)) + b"##}\n"


def geometry(size, vdim, fmt, spacing=(1.0, 1.0, 1.0)):
    type_text, pixsize = TYPES[fmt]
    return ("XDIM=%d\nYDIM=%d\nZDIM=%d\nVDIM=%d\nTYPE=%s\nPIXSIZE=%s\nCPU=decm\nVX=%f\nVY=%f\nVZ=%f\n"
            "#GEOMETRY=CARTESIAN\n" % (*size, vdim, type_text, pixsize, *spacing))


def volume(size, vdim, fmt, values, **kw):
    return header(geometry(size, vdim, fmt, **kw)) + struct.pack("<%d%s" % (len(values), fmt), *values)


def seed(name, form, point, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([form, point]) + content)


os.makedirs(HERE, exist_ok=True)
f32 = volume((2, 3, 4), 1, "f", [i / 7 for i in range(24)], spacing=(0.5, 1.25, 3.0))
# The same volume in every form (the form is the index).
forms = [("plain", 0), ("gzip", 7), ("two_members", 255 * 256 // len(f32)), ("cut", 200), ("raw_gzname", 3),
         ("gzip_plainname", 1)]
for form, (suffix, point) in enumerate(forms):
    seed("f32_" + suffix, form, point, f32)
seed("f64_tensor", 1, 9, volume((2, 1, 2), 6, "d", [x * 0.25 - 1 for x in range(24)]))
seed("f32_field", 0, 5, volume((2, 2, 1), 3, "f", [1.5, -2, 1e30, float("nan"), float("inf"), 0, 3, 4, 5, 6, 7, 8]))
seed("u8", 0, 2, volume((2, 2, 2), 1, "B", [0, 1, 127, 128, 200, 255, 3, 9]))
seed("u16", 1, 4, volume((2, 2, 1), 1, "H", [0, 255, 32768, 65535]))
seed("u32", 0, 6, volume((3, 1, 1), 1, "I", [65535, 131070, 4294967295]))
seed("s8", 2, 128, volume((2, 2, 1), 1, "b", [-128, -127, 0, 127]))
seed("s16", 0, 8, volume((2, 1, 1), 2, "h", [-32768, -32767, 0, 32767]))
seed("s32", 1, 10, volume((1, 1, 2), 1, "i", [-2147483648, 2147483647]))
seed("f64_huge_values", 0, 11, volume((2, 1, 1), 1, "d", [1e300, -1e300]))
seed("no_vdim", 0, 0, header("XDIM=2\nYDIM=3\nZDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"))
seed("flat", 0, 0, header("XDIM=3\nYDIM=4\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n") + bytes(48))
seed("vz_only", 0, 0, header("XDIM=2\nVZ=4\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n") + bytes(8))
seed("unknown_pair", 0, 0, header("XDIM=2\nYDIM=1\nZDIM=1\nVDIM=2\nTYPE=float\nPIXSIZE=16 bits\n"))
seed("parser_edges", 0, 1, header("\n\n#GEOMETRY=CARTESIAN\nXDIM =9\nXDIM=1\n\nYDIM=1\nZ'DIM=5\nZDIM=2\n=3\n"
                                  "VDIM=\nVDIM=1\nTYPE=Float\nTYPE=float\nPIXSIZE=  32 bits\nVX=1e-3\n",
                                  first="") + struct.pack("<2f", 1, 2))
seed("short_voxels", 0, 0, volume((4, 4, 4), 1, "f", [1, 2, 3]))
seed("negative", 0, 0, header("XDIM=2\nYDIM=-2\nZDIM=2\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"))
seed("extent_2_31", 0, 0, header("XDIM=2147483648\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n"))
seed("too_large", 0, 0, header("XDIM=65536\nYDIM=32768\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"))
seed("huge_no_components", 0, 0, header("XDIM=2147483647\nYDIM=2147483647\nZDIM=2147483647\n"
                                        "TYPE=fixed\nPIXSIZE=8 bits\n"))
seed("long_spacing", 0, 0, header("XDIM=1\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=float\nPIXSIZE=32 bits\n"
                                  "VX=3e38\nVY=-3e38\nVZ=nan\n") + bytes(4))
seed("no_line_feed", 0, 0, b"XDIM=" + b"7" * 251 + b"VDIM=1")
seed("nul_inside", 0, 0, b"XDIM=1\0YDIM=1\nZDIM=1\nVDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n".ljust(256, b"\0") + b"\x05")
seed("empty", 0, 0, b"")
seed("short_header", 1, 0, header(geometry((1, 1, 1), 1, "f"))[:100])
seed("gzip_magic_plain", 0, 0, b"\x1f\x8b" + bytes(40))
seed("write_back_too_long", 1, 0, header("XDIM=2147483647\nYDIM=2147483647\nZDIM=2147483647\nVDIM=0\n"
                                         "TYPE=float\nPIXSIZE=32 bits\nVX=-3e38\nVY=-3e38\nVZ=-3e38\n"))
zeros = gzip.compress(volume((64, 64, 2), 1, "f", [0.0] * 8192), mtime=0)
seed("gzip_bad_crc", 4, 0, zeros[:-8] + bytes([zeros[-8] ^ 1]) + zeros[-7:])
seed("gzip_cut_in_voxels", 0, 0, zeros[:-12])
# Headers of several blocks: keys in each, a line across a block's end, "##}" inside a block.
seed("two_blocks", 0, 3, header("XDIM=2\nYDIM=2\nZDIM=1\nTYPE=float\nPIXSIZE=32 bits\n#" + "c" * 200 +
                                "\nVDIM=1\nVX=0.5\nVY=4e-07\nVZ=0.1234567\n", blocks=2) + struct.pack("<4f", 1, 2, 3, 4))
seed("two_blocks_gzip", 2, 100, header("XDIM=1\nYDIM=1\nZDIM=2\nVDIM=2\n" + "\n" * 230 + "TYPE=float\nPIXSIZE=64 bits\n",
                                       blocks=2) + struct.pack("<4d", 0.5, -1, 1e300, 2))
seed("three_blocks", 1, 7, header("XDIM=3\nYDIM=1\nZDIM=1\nVDIM=1\n#" + "x" * 300 + "\n##}\n" + "\n" * 200 +
                                  "TYPE=signed fixed\nPIXSIZE=16 bits\n", blocks=3) + struct.pack("<3h", -1, 0, 300))
seed("no_block_ends", 0, 0, ("#INRIMAGE-4#{\nXDIM=2\nYDIM=1\nZDIM=1\nVDIM=1\nTYPE=fixed\nPIXSIZE=8 bits\n"
                             .ljust(256, "\n")).encode() + bytes(range(200)) * 3)
# Big-endian voxels, as the CPU key declares them; an unknown CPU is read in the host's order.
seed("big_endian_sun", 0, 4, header(geometry((2, 1, 2), 1, "f").replace("CPU=decm", "CPU=sun")) +
     struct.pack(">4f", 1, -2.5, 3e-41, 1e30))
seed("big_endian_sgi_field", 2, 90, header(geometry((2, 1, 1), 3, "h").replace("CPU=decm", "CPU=sgi")) +
     struct.pack(">6h", 1, -2, 32767, -32768, 0, 256))
seed("big_endian_double", 1, 5, header(geometry((1, 1, 2), 1, "d").replace("CPU=decm", "CPU=decm\nCPU=sun")) +
     struct.pack(">2d", 0.1, -1e-300))
seed("cpu_unknown", 0, 0, header(geometry((2, 1, 1), 1, "H").replace("CPU=decm", "CPU=vax")) + struct.pack("<2H", 1, 2))
# Damage zlib meets while the header is read: the header member's checksum, a small single member's
# length field, and damage early in a large stream.
members = gzip.compress(header(geometry((2, 2, 1), 1, "f")), mtime=0)
seed("damaged_header_member", 4, 0, members[:-8] + bytes([members[-8] ^ 0x5a]) + members[-7:] +
     gzip.compress(struct.pack("<4f", 1, 2, 3, 4), mtime=0))
single = gzip.compress(volume((2, 1, 1), 1, "f", [1, 2]), mtime=0)
seed("damaged_size_single_member", 4, 0, single[:-4] + bytes([single[-4] ^ 1]) + single[-3:])
early = bytearray(gzip.compress(volume((16, 16, 16), 1, "f", [float(i % 7) for i in range(4096)]), mtime=0))
early[14] ^= 0x5a
seed("damaged_early_in_stream", 4, 0, bytes(early))
