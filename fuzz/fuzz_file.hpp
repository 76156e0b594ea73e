// Turns a fuzz input into a volume file on disk, the way the volume readers meet outside bytes: plain,
// gzip-compressed in one or two members, cut short, or raw bytes under a ".gz" name. Shared by the
// harnesses of the file formats.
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
#include <string>
#include <vector>

#include <unistd.h>

namespace quorfuzz {

enum class Form {
    Plain,           // the content under the plain name
    Gzip,            // the content compressed, one gzip member, under the ".gz" name
    GzipTwoMembers,  // the content compressed as two members split at byte 1's point (as the writers do)
    GzipCut,         // the content compressed, then cut at byte 1's point of the compressed length
    RawUnderGzName,  // the content as it is under the ".gz" name: zlib parses whatever it holds
    GzipUnderPlainName,  // the content compressed under the plain name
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

// A private scratch directory of this process (under $TMPDIR or /tmp).
inline const std::string& scratchDir() {
    static std::string* dir = nullptr;
    if (dir == nullptr) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorfuzz.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = new std::string(buffer.data());
        writtenFiles();
        std::atexit([] {
            for (const std::string& path : writtenFiles()) std::remove(path.c_str());
            rmdir(dir->c_str());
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
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::vector<std::uint8_t> buffer(deflateBound(&z, static_cast<uLong>(n)) + 32);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.insert(out.end(), buffer.data(), buffer.data() + z.total_out);
    deflateEnd(&z);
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
        case Form::RawUnderGzName:
            bytes.assign(file.content, file.content + file.size);
            break;
        case Form::Gzip:
        case Form::GzipUnderPlainName:
            appendGzipMember(file.content, file.size, bytes);
            break;
        case Form::GzipTwoMembers:
            appendGzipMember(file.content, split, bytes);
            appendGzipMember(file.content + split, file.size - split, bytes);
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
    file.exact = file.form == Form::Plain || file.form == Form::Gzip || file.form == Form::GzipTwoMembers;
    return writeBytes(file.path, bytes.data(), bytes.size());
}

}  // namespace quorfuzz

#endif
