// The libdeflate path of compressed voxel blocks: the members it writes, the streams it reads (every
// form zlib's gz reader takes, checked against zlib itself), and that the voxels of the toolbox's own
// files inflate straight into the caller's array. A build without libdeflate skips these.
#include "gzblock.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "file_helpers.hpp"
#include "ioinr.hpp"
#include "ionii.hpp"
#include "low_memory.hpp"
#include "platform.hpp"

namespace {

namespace fs = std::filesystem;
namespace gzblock = Quor::IO::gzblock;
namespace Nifti = Quor::IO::Nifti;
using Quor::IO::Inr;
using Bytes = std::vector<unsigned char>;

#define SKIP_WITHOUT_LIBDEFLATE() \
    if (!gzblock::kAvailable) GTEST_SKIP() << "this build deflates with zlib alone"

using quortest::gzipMember;
using quortest::gzipMembers;
using quortest::readBytes;
using quortest::writeBytes;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes ldMember(const Bytes& prefix, const Bytes& data) {
    const gzblock::Buffer m = gzblock::deflateMember(prefix.data(), prefix.size(), data.data(), data.size());
    EXPECT_TRUE(m);
    return m ? Bytes(m.data(), m.data() + m.size()) : Bytes();
}

// What zlib's gz reader makes of a file: the whole stream, and whether it read it without an error.
struct Verdict {
    bool ok = false;
    Bytes stream;
};

Verdict zlibReads(const std::string& path) {
    Verdict v;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return v;
    unsigned char buffer[1 << 15];
    int got;
    while ((got = gzread(f, buffer, sizeof buffer)) > 0) v.stream.insert(v.stream.end(), buffer, buffer + got);
    v.ok = got == 0 && gzclose(f) == Z_OK;
    if (got != 0) gzclose(f);
    return v;
}

// Bytes that compress a little, like voxels do.
Bytes voxelBytes(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i / 7) % 200 + rng() % 5);
    return b;
}

class GzBlock : public quortest::ScratchFolder {
protected:
    GzBlock() : ScratchFolder("gzblock_test.") {}

    // inflateRange of bytes [offset, offset + n) of the file holding `file`, with `headroom` bytes in
    // front of them that it may overwrite; `done` says whether it took the job, and when it did the
    // bytes must be zlib's.
    Bytes range(const Bytes& file, std::uint64_t offset, std::size_t n, bool& done, std::size_t headroom = 0) {
        const std::string name = path("range.gz");
        writeBytes(name, file);
        Bytes out(1 + headroom + n + 1, 0xa5);  // one guard byte on either side
        done = gzblock::inflateRange(name.c_str(), offset, out.data() + 1 + headroom, n, headroom);
        EXPECT_EQ(out.front(), 0xa5) << "written before the headroom";
        EXPECT_EQ(out.back(), 0xa5) << "written past the range";
        return slice(out, 1 + headroom, 1 + headroom + n);
    }
};

// ---- writing ----------------------------------------------------------------------------------------

TEST_F(GzBlock, MembersAreOneGzipMemberInZlibsForm) {
    SKIP_WITHOUT_LIBDEFLATE();
    // zlib's own header, for a file it writes: no name, no time, the default level.
    const std::string reference = path("zlib.gz");
    gzFile f = gzopen(reference.c_str(), "wb");
    gzwrite(f, "x", 1);
    gzclose(f);
    const Bytes zlibHeader = slice(readBytes(reference), 0, 10);

    std::mt19937 rng(5);
    Bytes noise(300000);
    for (unsigned char& b : noise) b = static_cast<unsigned char>(rng());
    const Bytes flags(4, 0);
    const struct {
        Bytes prefix, data;
    } cases[] = {
        {flags, voxelBytes(100000, 1)},       {{}, voxelBytes(100000, 2)}, {flags, {}}, {{}, {}}, {{}, noise},
        {Bytes(65535, 7), voxelBytes(10, 3)},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.prefix.size()) + "+" + std::to_string(c.data.size());
        const Bytes member = ldMember(c.prefix, c.data);
        ASSERT_GE(member.size(), 18u) << label;
        EXPECT_EQ(slice(member, 0, 10), zlibHeader) << label;
        EXPECT_EQ(gzipMembers(member), 1) << label;
        const std::string name = path("m.gz");
        writeBytes(name, member);
        const Verdict v = zlibReads(name);
        EXPECT_TRUE(v.ok) << label;
        EXPECT_EQ(v.stream, c.prefix + c.data) << label;
        if (!c.prefix.empty()) {
            // The prefix sits in a stored block of its own, the last one when no data follows.
            const Bytes stored = {
                static_cast<unsigned char>(c.data.empty() ? 1 : 0), static_cast<unsigned char>(c.prefix.size()),
                static_cast<unsigned char>(c.prefix.size() >> 8), static_cast<unsigned char>(~c.prefix.size()),
                static_cast<unsigned char>(~c.prefix.size() >> 8)};
            EXPECT_EQ(slice(member, 10, 15), stored) << label;
            EXPECT_EQ(slice(member, 15, 15 + c.prefix.size()), c.prefix) << label;
        }
    }
    EXPECT_FALSE(gzblock::deflateMember(Bytes(65536).data(), 65536, nullptr, 0))
        << "a prefix beyond one stored block";
}

TEST_F(GzBlock, WritersGiveTheVoxelMemberTheFlagsAsAStoredBlock) {
    SKIP_WITHOUT_LIBDEFLATE();
    // NIfTI: the header member as before, then the flags stored and the voxels deflated; INR: the
    // header member, then the voxels alone.
    const unsigned size[3] = {30, 20, 10};
    const float spacing[3] = {1, 1, 1};
    std::vector<float> voxels(6000);
    for (std::size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<float>(i % 97);
    const std::string nii = path("v.nii.gz"), inr = path("v.inr.gz");
    Nifti::write<float>(nii.c_str(), voxels.data(), size, spacing);
    Inr::write<float>(inr.c_str(), voxels.data(), 3, 1, size, spacing);
    const Bytes voxelData(reinterpret_cast<const unsigned char*>(voxels.data()),
                          reinterpret_cast<const unsigned char*>(voxels.data() + voxels.size()));

    for (const std::string& name : {nii, inr}) {
        const Bytes file = readBytes(name);
        EXPECT_EQ(gzipMembers(file), 2) << name;
        const Verdict v = zlibReads(name);
        const std::size_t headerBytes = name == nii ? 348 : 256;
        ASSERT_TRUE(v.ok) << name;
        const Bytes header = slice(v.stream, 0, headerBytes);
        const Bytes first = gzipMember(header);
        ASSERT_EQ(slice(file, 0, first.size()), first) << name << ": the header member is zlib's";
        const Bytes rest = slice(file, first.size(), file.size());
        const Bytes expected = name == nii ? ldMember(Bytes(4, 0), voxelData) : ldMember({}, voxelData);
        EXPECT_EQ(rest, expected) << name;
    }
}

// ---- reading ----------------------------------------------------------------------------------------

// A stream of a 352-byte prefix (a header and the flags) and voxels, in the forms writers give it.
struct Form {
    const char* name;
    std::function<Bytes(const Bytes& header, const Bytes& voxels)> make;
    bool straight;  // the form the toolbox writes: taken without a second buffer
};

Bytes members(const Bytes& all, std::size_t piece) {
    Bytes out;
    for (std::size_t at = 0; at < all.size(); at += piece)
        out = out + gzipMember(slice(all, at, std::min(all.size(), at + piece)));
    return out;
}

Bytes withHeaderFlags(Bytes member, unsigned char flags, const Bytes& fields) {
    member[3] = flags;
    member.insert(member.begin() + 10, fields.begin(), fields.end());
    return member;
}

const Form kForms[] = {
    {"this toolbox", [](const Bytes& h, const Bytes& v) { return gzipMember(h) + ldMember(Bytes(4, 0), v); },
     true},
    {"this toolbox, zlib alone (and earlier versions)",
     [](const Bytes& h, const Bytes& v) { return gzipMember(h) + gzipMember(Bytes(4, 0) + v); }, false},
    {"one member (gzip, nibabel)", [](const Bytes& h, const Bytes& v) { return gzipMember(h + Bytes(4, 0) + v); },
     false},
    {"one member, fastest level",
     [](const Bytes& h, const Bytes& v) { return gzipMember(h + Bytes(4, 0) + v, 1); }, false},
    {"members of 64 KiB (bgzip)",
     [](const Bytes& h, const Bytes& v) { return members(h + Bytes(4, 0) + v, 65536); }, false},
    {"members of 1000 bytes", [](const Bytes& h, const Bytes& v) { return members(h + Bytes(4, 0) + v, 1000); },
     false},
    {"the voxels in a member of their own",
     [](const Bytes& h, const Bytes& v) { return gzipMember(h + Bytes(4, 0)) + ldMember({}, v); }, true},
    {"bytes after the last member",
     [](const Bytes& h, const Bytes& v) {
         return gzipMember(h) + ldMember(Bytes(4, 0), v) + Bytes{'t', 'a', 'i', 'l'};
     },
     true},
    {"one byte of the magic after the last member",
     [](const Bytes& h, const Bytes& v) { return gzipMember(h) + ldMember(Bytes(4, 0), v) + Bytes{0x1f}; }, true},
    {"an empty member after the last",
     [](const Bytes& h, const Bytes& v) { return gzipMember(h) + ldMember(Bytes(4, 0), v) + gzipMember({}); },
     true},
    {"a name, a comment and an extra field in the headers",
     [](const Bytes& h, const Bytes& v) {
         return withHeaderFlags(gzipMember(h), 0x08, {'a', '.', 'n', 'i', 'i', 0}) +
                withHeaderFlags(ldMember(Bytes(4, 0), v), 0x14, {3, 0, 'a', 'b', 'c', 'n', 'o', 't', 'e', 0});
     },
     true},
    {"a whole file again after the voxels (a concatenation)",
     [](const Bytes& h, const Bytes& v) {
         const Bytes file = gzipMember(h) + ldMember(Bytes(4, 0), v);
         return file + file;
     },
     false},
    {"a header CRC (left to zlib, which checks it)",
     [](const Bytes& h, const Bytes& v) {
         Bytes first = gzipMember(h);
         first[3] = 0x02;
         const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, first.data(), 10));
         first.insert(first.begin() + 10, {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8)});
         return first + ldMember(Bytes(4, 0), v);
     },
     false},
};

TEST_F(GzBlock, EveryFormReadsAsZlibReadsIt) {
    SKIP_WITHOUT_LIBDEFLATE();
    const Bytes header = voxelBytes(348, 11), voxels = voxelBytes(200003, 12);
    for (const Form& form : kForms) {
        const Bytes file = form.make(header, voxels);
        writeBytes(path("form.gz"), file);
        const Verdict v = zlibReads(path("form.gz"));
        ASSERT_TRUE(v.ok) << form.name;
        ASSERT_GE(v.stream.size(), 352 + voxels.size()) << form.name;
        bool done = false;
        const Bytes got = range(file, 352, voxels.size(), done);
        if (done) {
            EXPECT_EQ(got, voxels) << form.name;
        }
        // Whichever path reads it, the reader gives the same voxels.
        std::vector<unsigned char> out(voxels.size());
        Nifti::readVoxels(path("form.gz").c_str(), 352, out.data(), unsigned(out.size()));
        EXPECT_EQ(out, voxels) << form.name;
        if (form.straight) {
            EXPECT_TRUE(done) << form.name;
        }
    }
}

TEST_F(GzBlock, EveryFormReadsAsZlibReadsItAtAnyRange) {
    SKIP_WITHOUT_LIBDEFLATE();
    // Ranges that start and end inside a member, at its edges, in the header, and empty ones.
    const Bytes header = voxelBytes(348, 21), voxels = voxelBytes(5000, 22);
    const std::pair<std::uint64_t, std::size_t> ranges[] = {
        {352, 5000}, {0, 5352}, {0, 348},    {348, 4},     {348, 5004}, {1000, 1000}, {352, 0},
        {5352, 0},   {6000, 0}, {353, 4999}, {4000, 1352}, {200, 300},  {5000, 353},
    };
    // Headroom short of what a member holds before a range, just enough, and more.
    for (const Form& form : kForms) {
        const Bytes file = form.make(header, voxels);
        writeBytes(path("form.gz"), file);
        const Bytes stream = zlibReads(path("form.gz")).stream;
        for (const auto& r : ranges) {
            for (const std::size_t headroom :
                 {std::size_t(0), std::size_t(351), std::size_t(352), std::size_t(r.first), std::size_t(9000)}) {
                bool done = false;
                const Bytes got = range(file, r.first, r.second, done, headroom);
                const std::string label = std::string(form.name) + " " + std::to_string(r.first) + "+" +
                                          std::to_string(r.second) + ", headroom " + std::to_string(headroom);
                // An empty range is read wherever it lies, by zlib too.
                const bool inside = r.first + r.second <= stream.size() || r.second == 0;
                if (done) {
                    ASSERT_TRUE(inside) << label;
                    EXPECT_EQ(got, slice(stream, r.first, r.first + r.second)) << label;
                }
            }
        }
    }
}

TEST_F(GzBlock, DamagedAndCutFilesNeverGiveOtherBytes) {
    SKIP_WITHOUT_LIBDEFLATE();
    // Every single damaged byte of a small file, and every cut. What the libdeflate path takes is the
    // undamaged file's voxels, and zlib's where zlib reads the file. Everything else it leaves to zlib,
    // with one exception that keeps the bytes right: a code-length repeat that runs past the end of a
    // block's code lengths, which zlib refuses ("invalid bit length repeat") and libdeflate ignores
    // when the checksum and the length then hold.
    const Bytes header = voxelBytes(348, 31), voxels = voxelBytes(1500, 32);
    for (const Form& form : {kForms[0], kForms[1], kForms[2]}) {
        const Bytes good = form.make(header, voxels);
        std::vector<Bytes> variants;
        for (std::size_t i = 0; i < good.size(); ++i) {
            Bytes damaged = good;
            damaged[i] ^= i % 3 == 0 ? 0x01 : i % 3 == 1 ? 0x80 : 0x5a;
            variants.push_back(damaged);
        }
        for (std::size_t cut = 0; cut < good.size(); cut += 7) variants.push_back(slice(good, 0, cut));
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const Bytes& file = variants[k];
            const std::string label = std::string(form.name) + ", variant " + std::to_string(k) + " (" +
                                      std::to_string(good.size()) + " damaged bytes, then the cuts)";
            bool done = false;
            const Bytes got = range(file, 352, voxels.size(), done);
            if (!done) continue;
            EXPECT_EQ(got, voxels) << label;
            const Verdict v = zlibReads(path("range.gz"));
            if (v.ok) {
                ASSERT_GE(v.stream.size(), 352 + voxels.size()) << label;
                EXPECT_EQ(got, slice(v.stream, 352, 352 + voxels.size())) << label;
            } else {
                // Only the one exception: zlib refuses it at its code lengths.
                gzFile f = gzopen(path("range.gz").c_str(), "rb");
                std::vector<unsigned char> all(8192);
                while (gzread(f, all.data(), static_cast<unsigned>(all.size())) > 0) {
                }
                int code = Z_OK;
                const std::string reason = gzerror(f, &code);
                gzclose(f);
                EXPECT_NE(reason.find("invalid bit length repeat"), std::string::npos) << label << ": " << reason;
            }
        }
    }
}

TEST_F(GzBlock, PlainFilesAndMissingFilesAreLeftToZlib) {
    SKIP_WITHOUT_LIBDEFLATE();
    unsigned char out[4];
    writeBytes(path("plain.gz"), Bytes(400, 3));
    EXPECT_FALSE(gzblock::inflateRange(path("plain.gz").c_str(), 352, out, 4));
    writeBytes(path("empty.gz"), {});
    EXPECT_FALSE(gzblock::inflateRange(path("empty.gz").c_str(), 0, out, 0));
    EXPECT_FALSE(gzblock::inflateRange(path("missing.gz").c_str(), 0, out, 4));
    EXPECT_FALSE(gzblock::inflateRange(dir_.c_str(), 0, out, 4)) << "a directory";
}

// ---- memory -----------------------------------------------------------------------------------------

// In a child process whose address space leaves room for the array of `bytes` voxel bytes (and
// `headroom` bytes in front) and the compressed ones, but not for a second array: inflateRange of the
// voxels at byte 352 of `file`. Exits with 6 when it took them (and they are right), 7 when it left
// them to zlib.
[[noreturn]] void inflateWithoutRoomForACopy(const std::string& file, std::size_t bytes,
                                             std::size_t headroom = 0) {
    unsigned char* block = static_cast<unsigned char*>(std::malloc(headroom + bytes));
    if (block == nullptr) std::_Exit(3);
    std::memset(block, 0, headroom + bytes);
    unsigned char* const out = block + headroom;
    runUnderMemoryLimit(
        bytes / 2,
        [&] {
            if (!gzblock::inflateRange(file.c_str(), 352, out, bytes, headroom)) std::_Exit(7);
            for (std::size_t i = 0; i < bytes; i += 4096)
                if (out[i] != static_cast<unsigned char>(i / 4096)) std::_Exit(5);
            std::_Exit(6);
        },
        [] { return true; });
}

TEST_F(GzBlock, ToolboxFilesInflateStraightIntoTheArray) {
    SKIP_WITHOUT_LIBDEFLATE();
    if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit on this system";
    const std::size_t bytes = std::size_t(64) << 20;
    Bytes voxels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) voxels[i] = static_cast<unsigned char>(i / 4096);
    const Bytes header = voxelBytes(348, 41);
    const std::string toolbox = path("toolbox.nii.gz"), one = path("one.nii.gz");
    writeBytes(toolbox, gzipMember(header) + ldMember(Bytes(4, 0), voxels));
    EXPECT_EXIT(inflateWithoutRoomForACopy(toolbox, bytes), ::testing::ExitedWithCode(6), "");
    // A member that holds the flags together with the voxels needs a second array: without the
    // memory for it, the job is left to zlib. With headroom for what precedes the voxels it inflates
    // straight, and so does the one member of header and voxels that other writers give.
    writeBytes(one, gzipMember(header) + gzipMember(Bytes(4, 0) + voxels, 1));
    EXPECT_EXIT(inflateWithoutRoomForACopy(one, bytes), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(inflateWithoutRoomForACopy(one, bytes, 4), ::testing::ExitedWithCode(6), "");
    EXPECT_EXIT(inflateWithoutRoomForACopy(one, bytes, 3), ::testing::ExitedWithCode(7), "");
    writeBytes(one, gzipMember(header + Bytes(4, 0) + voxels, 1));
    EXPECT_EXIT(inflateWithoutRoomForACopy(one, bytes, 352), ::testing::ExitedWithCode(6), "");
    EXPECT_EXIT(inflateWithoutRoomForACopy(one, bytes, 351), ::testing::ExitedWithCode(7), "");
}

// ---- the INR host layout ----------------------------------------------------------------------------

template <class T>
void planarRoundTrip(const std::string& name, std::size_t n) {
    std::vector<T> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<T>((i * 37) % 251);
    const unsigned size[3] = {static_cast<unsigned>(n), 1, 1};
    const float spacing[3] = {1, 1, 1};
    Inr::write<T>(name.c_str(), values.data(), 3, 1, size, spacing);
    std::vector<double> out(n + 1, -1.0);  // one guard value behind the array
    Inr::readPlanar<T>(name.c_str(), out.data(), n, 1);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<double>(values[i])) << i;
    EXPECT_EQ(out[n], -1.0);
}

TEST_F(GzBlock, OneComponentWidensInPlaceInTheHostArray) {
    // The file's values inflate into the end of the double array and widen from the front, piece by
    // piece: counts around the piece size, and element types of every width.
    for (std::size_t n : {std::size_t(1), std::size_t(1023), std::size_t(1024), std::size_t(5000)}) {
        planarRoundTrip<unsigned char>(path("u8.inr.gz"), n);
        planarRoundTrip<short>(path("s16.inr.gz"), n);
        planarRoundTrip<float>(path("f32.inr.gz"), n);
    }
}

TEST_F(GzBlock, HostLayoutHonoursTheHeadersOffsetAndByteOrder) {
    // A header of two blocks and big-endian floats (CPU=sun), in the toolbox's two members (the
    // voxels inflate straight into place) and in one member: one component widened in place, and
    // three components through a buffer of file values.
    for (const unsigned ncomponents : {1u, 3u}) {
        const std::size_t nvoxels = 3000, n = nvoxels * ncomponents;
        std::string text = "#INRIMAGE-4#{\nXDIM=60\nYDIM=50\nZDIM=1\nVDIM=" + std::to_string(ncomponents) +
                           "\nTYPE=float\nPIXSIZE=32 bits\nCPU=sun\n#" + std::string(300, 'c') + "\n";
        text += std::string(512 - 4 - text.size(), '\n') + "##}\n";
        const Bytes header(text.begin(), text.end());
        std::vector<float> values(n);
        Bytes big(4 * n);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = static_cast<float>(i) * 0.25f - 100.0f;
            unsigned char le[4];
            std::memcpy(le, &values[i], 4);
            for (int b = 0; b < 4; ++b) big[4 * i + b] = le[3 - b];
        }
        const Bytes voxelMember = gzblock::kAvailable ? ldMember({}, big) : gzipMember(big);
        for (const Bytes& file : {gzipMember(header) + voxelMember, gzipMember(header + big)}) {
            const std::string name = path("field.inr.gz");
            writeBytes(name, file);
            unsigned ndims = 0, nc = 0, size[3] = {0, 0, 0};
            float spacing[3] = {0, 0, 0};
            Inr::PixelType type = Inr::UNKNOWN;
            Inr::Storage storage;
            Inr::readHeader(name.c_str(), ndims, nc, type, size, spacing, &storage);
            ASSERT_EQ(storage.offset, 512u);
            ASSERT_TRUE(storage.swapped);
            bool done = false;
            const Bytes got = range(file, 512, big.size(), done);
            if (gzblock::kAvailable) {
                EXPECT_TRUE(done) << ncomponents;
                EXPECT_EQ(got, big) << ncomponents;
            }
            std::vector<double> planar(n, -1.0);
            Inr::readPlanar<float>(name.c_str(), planar.data(), nvoxels, ncomponents, storage);
            for (std::size_t v = 0; v < nvoxels; ++v)
                for (std::size_t c = 0; c < ncomponents; ++c)
                    ASSERT_EQ(planar[v + c * nvoxels], static_cast<double>(values[c + ncomponents * v]))
                        << ncomponents << " " << v << " " << c;
        }
    }
}

}  // namespace
