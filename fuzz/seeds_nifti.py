#!/usr/bin/python3
"""Writes the seed corpus of the NIfTI-1 harness into fuzz/corpus/nifti/ (run from anywhere).

Each seed is a harness input: a form byte (0 plain, 1 gzip, 2 two gzip members, 3 gzip cut short,
4 raw bytes under a .gz name, 5 gzip under a plain name, 6 two members whose second opens with a
stored block of four bytes), a split or cut byte, then the content: small volumes of every element
type, header-only files, headers with the fields a read honours pushed to their limits, headers the
reader refuses (the two-file form) or reports on (more volumes, scaling), and gzip streams damaged
inside the header.
"""
import gzip
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "nifti")
TYPES = {2: ("B", 1), 4: ("H", 2), 16: ("f", 4), 64: ("d", 8)}


def header(datatype, dims, spacing=(1.0, 1.0, 1.0), vox_offset=352.0, endian="<", sizeof_hdr=348,
           more=(0, 0, 0, 0), dim0=3, scaling=(0.0, 0.0), magic=b"n+1\0"):
    bitpix = TYPES.get(datatype, ("B", 1))[1] * 8
    h = bytearray(348)
    struct.pack_into(endian + "i", h, 0, sizeof_hdr)
    struct.pack_into(endian + "8h", h, 40, dim0, *dims, *more)
    struct.pack_into(endian + "hh", h, 70, datatype, bitpix)
    struct.pack_into(endian + "8f", h, 76, 0.0, *spacing, 0, 0, 0, 0)
    struct.pack_into(endian + "f", h, 108, vox_offset)
    struct.pack_into(endian + "2f", h, 112, *scaling)
    struct.pack_into(endian + "12f", h, 280, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0)
    h[328:332] = b"name"
    h[344:348] = magic
    return bytes(h)


def volume(datatype, dims, values, **kw):
    fmt = TYPES[datatype][0]
    return header(datatype, dims, **kw) + bytes(4) + struct.pack("<%d%s" % (len(values), fmt), *values)


def seed(name, form, point, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([form, point]) + content)


os.makedirs(HERE, exist_ok=True)
u8 = volume(2, (2, 3, 4), list(range(24)))
seed("u8_plain", 0, 0, u8)
seed("u8_gzip", 1, 0, u8)
seed("u8_two_members", 2, 255 * 348 // len(u8), u8)
seed("u8_cut", 3, 200, u8)
seed("u8_raw_gzname", 4, 0, u8)
seed("u8_gzip_plainname", 5, 0, u8)
# The toolbox's own compressed form: 510 bytes split at 174/255 of them, right after the header.
seed("u8_stored_start", 6, 174, volume(2, (2, 79, 1), [i % 251 for i in range(158)]))
seed("u16_mask", 0, 0, volume(4, (3, 2, 1), [0, 1, 0, 1, 1, 0]))
seed("u16_full", 1, 0, volume(4, (2, 2, 2), [0, 255, 256, 32768, 65535, 1, 2, 3]))
seed("f32", 0, 0, volume(16, (2, 2, 1), [1.7, -1.0, 300.0, float("nan")], spacing=(0.5, 1.25, 3.0)))
seed("f64", 2, 128, volume(64, (1, 2, 2), [0.1, -2.5, 1e300, float("inf")]))
seed("zero_extent", 0, 0, header(16, (0, 4, 4)) + bytes(4))
seed("header_only", 1, 0, header(2, (2, 2, 2)))
seed("offset_inside", 0, 0, volume(2, (2, 1, 1), [7, 9, 11, 13], vox_offset=353.9))
seed("offset_far", 0, 0, volume(2, (1, 1, 1), [5], vox_offset=1e9))
seed("short_voxels", 0, 0, volume(4, (4, 4, 4), [1, 2, 3]))
seed("huge_extents", 0, 0, header(64, (32767, 32767, 3)) + bytes(8))
seed("negative_extent", 0, 0, header(2, (5, -2, 3)) + bytes(40))
seed("datatype_512", 0, 0, header(512, (1, 1, 1)) + bytes(6))
seed("big_endian", 0, 0, header(2, (1, 1, 1), endian=">") + bytes(5))
seed("empty", 0, 0, b"")
seed("short_header", 1, 0, header(16, (2, 2, 2))[:100])
seed("two_file", 0, 0, header(2, (4, 1, 1), vox_offset=0.0, magic=b"ni1\0"))
seed("two_file_gzip", 1, 0, header(16, (100, 1, 1), vox_offset=0.0, magic=b"ni1\0"))
seed("more_volumes", 0, 0, volume(2, (2, 1, 1), [1, 2], dim0=5, more=(3, 2, 0, 0)))
seed("scaled", 1, 0, volume(4, (2, 1, 1), [1, 2], scaling=(2.0, -1.0)))
seed("short_plain_huge", 0, 0, header(16, (1024, 1024, 1023)) + bytes(40))
small = gzip.compress(u8, mtime=0)
seed("damaged_crc_in_header_read", 4, 0, small[:-8] + bytes([small[-8] ^ 0x5a]) + small[-7:])
seed("damaged_size_in_header_read", 4, 0, small[:-4] + bytes([small[-4] ^ 1]) + small[-3:])
