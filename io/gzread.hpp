// Reading the voxels of gzip-compressed volumes, for the readers of both formats.
#ifndef QUOR_IO_GZREAD_HPP
#define QUOR_IO_GZREAD_HPP

#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace Quor {
namespace IO {

// Reads up to `bytes` bytes of an open read stream into `data` and returns how many it got. The
// last piece of a volume (`last`) ends in reads that ask for more than the stream holds, on to its
// end: only such a read makes zlib finish inflating and check the gzip trailer. A read of exactly
// the announced bytes can otherwise take every voxel of a damaged stream, wrong, without an error.
// What follows the voxels is read and dropped.
inline std::size_t gzReadPiece(gzFile file, void* data, std::size_t bytes, bool last) {
    char* at = static_cast<char*>(data);
    constexpr std::size_t kScratch = 1 << 16;
    const std::size_t tail = last ? (bytes < kScratch / 2 ? bytes : kScratch / 2) : 0;
    std::size_t got = bytes > tail ? gzfread(at, 1, bytes - tail, file) : 0;
    if (!last || got != bytes - tail) return got;
    char scratch[kScratch];
    for (;;) {
        const int n = gzread(file, scratch, sizeof scratch);
        if (n <= 0) break;
        const std::size_t use =
            static_cast<std::size_t>(n) < bytes - got ? static_cast<std::size_t>(n) : bytes - got;
        if (use == 0) continue;  // past the voxels (an empty volume has no array at all)
        std::memcpy(at + got, scratch, use);
        got += use;
    }
    return got;
}

// Whether zlib found the compressed data of a stream damaged, with its reason (the file name it puts
// in front left out). A stream cut short is not reported here: gzclose says so.
inline bool gzipDamage(gzFile file, char* reason, std::size_t size) {
    int code = Z_OK;
    const char* text = gzerror(file, &code);
    if (code != Z_DATA_ERROR) return false;
    const char* colon = std::strstr(text, ": ");
    std::snprintf(reason, size, "%s", colon != nullptr ? colon + 2 : text);
    return true;
}

}  // namespace IO
}  // namespace Quor

#endif
