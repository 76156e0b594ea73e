// Turns a fuzz input into a volume file on disk, the way the volume readers meet outside bytes: plain,
// gzip-compressed in one or two members (the second also in the form the toolbox's writer gives it),
// cut short, or raw bytes under a ".gz" name. Shared by the harnesses of the file formats.
//
// Input layout: byte 0 picks the form, byte 1 is a split or cut point (a fraction of 255), the rest
// is the content (the bytes the reader is meant to see once decompressed).
#ifndef QUOR_FUZZ_FUZZ_FILE_HPP
#define QUOR_FUZZ_FUZZ_FILE_HPP

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "gzblock.hpp"
#include "platform.hpp"

namespace quorfuzz {

enum class Form {
    Plain,               // the content under the plain name
    Gzip,                // the content compressed, one gzip member, under the ".gz" name
    GzipTwoMembers,      // the content compressed as two members split at byte 1's point (as the writers do)
    GzipCut,             // the content compressed, then cut at byte 1's point of the compressed length
    RawUnderGzName,      // the content as it is under the ".gz" name: zlib parses whatever it holds
    GzipUnderPlainName,  // the content compressed under the plain name
    GzipStoredStart,     // two members split at byte 1's point, the second opening with the next four
                         // bytes in a stored block, as the toolbox's writer gives NIfTI voxels
    Count
};

// One file made from a fuzz input.
struct File {
    std::string path;
    Form form = Form::Plain;
    const std::uint8_t* content = nullptr;
    std::size_t size = 0;
    // True when the stream the reader decodes is exactly `content`, so a read can be checked against it.
    bool exact = false;
};

// The files this process wrote, removed with its scratch directory when it exits. Both live until
// then: the exit handler runs after the destructors of statics made later than it was registered.
inline std::vector<std::string>& writtenFiles() {
    static std::vector<std::string>* files = new std::vector<std::string>;
    return *files;
}

// A private scratch directory of this process (in the system's temporary folder: $TMPDIR).
inline const std::string& scratchDir() {
    static std::string* dir = nullptr;
    if (dir == nullptr) {
        try {
            dir = new std::string(quortest::makeScratchDir("quorfuzz."));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::abort();
        }
        writtenFiles();
        std::atexit([] {
            for (const std::string& path : writtenFiles()) std::remove(path.c_str());
            std::error_code ignored;
            std::filesystem::remove(*dir, ignored);
        });
    }
    return *dir;
}

inline bool writeBytes(const std::string& path, const std::uint8_t* data, std::size_t n) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = n == 0 || std::fwrite(data, 1, n, file) == n;
    return std::fclose(file) == 0 && ok;
}

// `data` as one gzip member, appended to `out`.
inline void appendGzipMember(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<std::uint8_t> buffer(deflateBound(&z, static_cast<uLong>(n)) + 32);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.insert(out.end(), buffer.data(), buffer.data() + z.total_out);
    deflateEnd(&z);
}

// `data` as one gzip member whose first `stored` bytes (at most n) sit in a stored block of their own
// and whose rest is deflated apart from them, appended to `out`.
inline void appendStoredStartMember(const std::uint8_t* data, std::size_t n, std::size_t stored,
                                    std::vector<std::uint8_t>& out) {
    stored = std::min(stored, n);
    const std::uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    out.insert(out.end(), header, header + 10);
    const std::uint8_t block[5] = {0, static_cast<std::uint8_t>(stored), 0, static_cast<std::uint8_t>(~stored),
                                   0xff};
    out.insert(out.end(), block, block + 5);
    out.insert(out.end(), data, data + stored);
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<std::uint8_t> buffer(deflateBound(&z, static_cast<uLong>(n - stored)) + 32);
    z.next_in = const_cast<Bytef*>(data + stored);
    z.avail_in = static_cast<uInt>(n - stored);
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.insert(out.end(), buffer.data(), buffer.data() + z.total_out);
    deflateEnd(&z);
    const uLong crc = crc32(0, data, static_cast<uInt>(n));
    for (const uLong v : {crc, static_cast<uLong>(n)})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes the file that `data` describes; `plain` and `compressed` are the file names' endings (such as
// ".nii" and ".nii.gz"; the compressed one must end in ".gz"). False for an input too short to say.
inline bool makeFile(const std::uint8_t* data, std::size_t n, const char* plain, const char* compressed,
                     File& file) {
    if (n < 2) return false;
    file.form = static_cast<Form>(data[0] % static_cast<int>(Form::Count));
    const unsigned point = data[1];
    file.content = data + 2;
    file.size = n - 2;
    const std::size_t split = file.size * point / 255;

    std::vector<std::uint8_t> bytes;
    switch (file.form) {
        case Form::Plain:
        case Form::RawUnderGzName: bytes.assign(file.content, file.content + file.size); break;
        case Form::Gzip:
        case Form::GzipUnderPlainName: appendGzipMember(file.content, file.size, bytes); break;
        case Form::GzipTwoMembers:
            appendGzipMember(file.content, split, bytes);
            appendGzipMember(file.content + split, file.size - split, bytes);
            break;
        case Form::GzipStoredStart:
            appendGzipMember(file.content, split, bytes);
            appendStoredStartMember(file.content + split, file.size - split, 4, bytes);
            break;
        case Form::GzipCut:
            appendGzipMember(file.content, file.size, bytes);
            bytes.resize(bytes.size() * point / 256);
            break;
        case Form::Count: break;
    }
    // The readers decide by the extension, so the names end the way the format's files do.
    const bool gzName = file.form != Form::Plain && file.form != Form::GzipUnderPlainName;
    file.path = scratchDir() + "/in" + (gzName ? compressed : plain);
    std::vector<std::string>& written = writtenFiles();
    if (std::find(written.begin(), written.end(), file.path) == written.end()) written.push_back(file.path);
    file.exact = file.form == Form::Plain || file.form == Form::Gzip || file.form == Form::GzipTwoMembers ||
                 file.form == Form::GzipStoredStart;
    return writeBytes(file.path, bytes.data(), bytes.size());
}

// The libdeflate path of the readers against zlib's gz reader: whatever inflateRange takes must be what
// zlib reads from the file, but for the one stream zlib refuses that libdeflate reads (gzblock.hpp).
inline bool inflateRangeAgreesWithZlib(const std::string& path, std::uint64_t offset, std::size_t bytes) {
    std::vector<std::uint8_t> taken(bytes);
    if (!Quor::IO::gzblock::inflateRange(path.c_str(), offset, taken.data(), bytes)) return true;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<std::uint8_t> stream;
    std::uint8_t buffer[1 << 14];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) stream.insert(stream.end(), buffer, buffer + got);
    int code = Z_OK;
    const std::string reason = gzerror(file, &code);
    const bool ok = got == 0 && gzclose(file) == Z_OK;
    if (!ok) return code == Z_DATA_ERROR && reason.find("invalid bit length repeat") != std::string::npos;
    if (bytes == 0) return true;
    return offset <= stream.size() && bytes <= stream.size() - offset &&
           std::equal(taken.begin(), taken.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace quorfuzz

#endif
