// What the unit suites of the volume library do with files: read and write their bytes, make and
// inflate gzip files and members with zlib itself (the reference the library is checked against), count their
// members, and a fresh scratch folder per test. Bytes go in a Bytes vector or, where a suite reads
// text headers, a std::string.
#ifndef QUOR_TESTS_FILE_HELPERS_HPP
#define QUOR_TESTS_FILE_HELPERS_HPP

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform.hpp"

namespace quortest {

using Bytes = std::vector<unsigned char>;

// The bytes of a file; none when it cannot be read.
template <class Out = Bytes>
Out readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Out(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new file each time: on ext4, closing a file that was truncated and written again starts its
// writeback at once, which a loop over thousands of small files would wait for.
template <class In>
void writeBytes(const std::string& path, const In& bytes) {
    std::remove(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "could not write " << path;
}
inline void writeBytes(const std::string& path, const Bytes& bytes) { writeBytes<Bytes>(path, bytes); }

// The whole decompressed stream of a gzip file, every member of it; none when it cannot be opened.
// `clean`, when given, says whether zlib read it to a whole end (its last trailer checked).
template <class Out = Bytes>
Out inflateFile(const std::string& path, bool* clean = nullptr) {
    Out out;
    if (clean != nullptr) *clean = false;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    unsigned char buffer[4096];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
    const int closed = gzclose(file);
    if (clean != nullptr) *clean = got == 0 && closed == Z_OK;
    return out;
}

// `bytes` as a gzip file of one member, written by zlib.
template <class In>
void writeGz(const std::string& path, const In& bytes) {
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()))
            << path;
    }
    EXPECT_EQ(gzclose(file), Z_OK) << path;
}
inline void writeGz(const std::string& path, const Bytes& bytes) { writeGz<Bytes>(path, bytes); }

// `data` as one gzip member, made by zlib at `level` as its gz writer would.
template <class Data>
Data gzipMember(const Data& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Data out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<typename Data::value_type*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
inline Bytes gzipMember(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
    return gzipMember<Bytes>(data, level);
}

// The gzip members of a file's bytes, counted by zlib's inflate; -1 when one is damaged or cut.
inline int gzipMembers(const Bytes& in) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    unsigned char out[1 << 15];
    int members = 0;
    while (z.avail_in > 0) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            ++members;
            inflateReset(&z);
        } else if (r != Z_OK) {
            members = -1;
            break;
        }
    }
    inflateEnd(&z);
    return members;
}
inline int gzipMembers(const std::string& path) { return gzipMembers(readBytes(path)); }

// A fixture with a new, empty folder of its own per test (named <prefix><random> in the system's
// temporary folder), removed with what it holds.
class ScratchFolder : public ::testing::Test {
protected:
    explicit ScratchFolder(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override { dir_ = makeScratchDir(prefix_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;

private:
    std::string prefix_;
};

}  // namespace quortest

#endif
