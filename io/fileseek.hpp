// Positions in plain files as 64-bit offsets on every platform. `long`, which fseek takes, has 32
// bits on Windows and on 32-bit Linux, where a seek past 2 GiB cannot even be asked for.
#ifndef QUOR_IO_FILESEEK_HPP
#define QUOR_IO_FILESEEK_HPP

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace Quor {
namespace IO {

// Moves `file` to `offset` bytes from its start; false when the system refuses.
inline bool seekTo(std::FILE* file, std::uint64_t offset) {
    if (offset > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
#if defined(_WIN32)
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    // Without it a 32-bit build can neither open nor seek files of 2 GiB and more.
    static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64: large files need 64-bit offsets");
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace IO
}  // namespace Quor

#endif
