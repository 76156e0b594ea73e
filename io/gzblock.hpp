// The voxel blocks of compressed volumes as whole gzip members, inflated and deflated with
// libdeflate when the build has it (QUOR_HAVE_LIBDEFLATE), which does in one pass over whole buffers
// what zlib's streams do in several times the time.
//
// Nothing here reports an error. A function returns false whenever the job should go the zlib way
// instead: a build without libdeflate, a file that is not gzip, a form of stream this unit does not
// take, damaged or short data, memory that cannot be had. The zlib reader or writer then runs as it
// always has, with its own verdict and messages, so every error a user can meet stays what it was.
// libdeflate refuses what zlib refuses but for one slip of an encoder that changes no byte: a
// code-length repeat running past the end of a block's code lengths, which zlib reports ("invalid bit
// length repeat"); with the CRC and the length of the member right, such a stream is read.
#ifndef QUOR_IO_GZBLOCK_HPP
#define QUOR_IO_GZBLOCK_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Memory mappings where the system has them (Linux, macOS); elsewhere malloc and fread.
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QUOR_GZBLOCK_MMAP 1
#endif

#if defined(QUOR_HAVE_LIBDEFLATE) && QUOR_HAVE_LIBDEFLATE
#include <libdeflate.h>
#define QUOR_GZBLOCK_LIBDEFLATE 1
#endif

namespace Quor {
namespace IO {
namespace gzblock {

// Whether this build inflates and deflates with libdeflate.
constexpr bool kAvailable =
#if defined(QUOR_GZBLOCK_LIBDEFLATE)
    true;
#else
    false;
#endif

// Blocks at least this large are mappings of their own (where the system has them), which ask for
// huge pages: a fresh 64 MiB block costs 16384 page faults in pages of 4 KiB, a sizeable part of
// inflating into it, and 32 in pages of 2 MiB.
constexpr std::size_t kHugeBlock = std::size_t(4) << 20;

// Asks for huge pages on the whole 2 MiB pages inside [data, data + bytes), where the system offers
// them (Linux madvise). Only a hint: nothing changes but the size of the pages faulted in later.
inline void adviseHugePages(void* data, std::size_t bytes) {
#if defined(QUOR_GZBLOCK_MMAP) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (bytes < kHugeBlock) return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Bytes whose pages cost no memory until they are written, so a buffer sized for the worst case holds
// only what is put into it: from malloc, or for large blocks a mapping of their own with huge pages.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t size) {
        const std::size_t want = size == 0 ? 1 : size;
#if defined(QUOR_GZBLOCK_MMAP)
        if (want >= kHugeBlock) {
            void* block = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0);
            if (block == MAP_FAILED) return;
            adviseHugePages(block, want);
            data_ = static_cast<unsigned char*>(block);
            size_ = size;
            mapped_ = want;
            return;
        }
#endif
        data_ = static_cast<unsigned char*>(std::malloc(want));
        size_ = data_ != nullptr ? size : 0;
    }
    ~Buffer() { release(); }
    Buffer(Buffer&& other) noexcept { take(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Keeps the first `size` bytes (never more than it holds).
    void shrink(std::size_t size) {
        if (size < size_) size_ = size;
    }

private:
    void release() {
#if defined(QUOR_GZBLOCK_MMAP)
        if (mapped_ != 0) {
            munmap(data_, mapped_);
            data_ = nullptr;
            return;
        }
#endif
        std::free(data_);
        data_ = nullptr;
    }
    void take(Buffer& other) {
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.mapped_ = 0;
    }

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // the length of its own mapping, 0 for malloc's bytes
};

// Puts bytes [offset, offset + bytes) of the decompressed stream of the gzip file `filename` into
// `out`, after checking every member of the stream as zlib's gz reader reads it: members follow each
// other, and bytes after the last that do not start another member end the stream. True when every
// one of those bytes is in `out` and the whole stream is sound; false when the zlib reader has to do
// the job (then `out` may hold anything).
//
// The bytes land straight in `out` when the member that holds them starts with them, or when what it
// holds before them sits in stored blocks of its own (the form deflateMember writes), or when what it
// holds before them fits into the `headroom` bytes in front of `out`, which the caller gives up to be
// overwritten (one-member files of other writers: the header lands there). Otherwise the member is
// inflated into a buffer of its own first.
inline bool inflateRange(const char* filename, std::uint64_t offset, void* out, std::size_t bytes,
                         std::size_t headroom = 0);

// One gzip member holding `prefix` (at most 65535 bytes) and then `data`: the header as zlib's gz
// writer makes it, the prefix in a stored block of its own so that a reader can inflate `data` straight
// into an array of its own, `data` deflated, and the trailer with the CRC and the length. Empty when
// it cannot be made.
inline Buffer deflateMember(const void* prefix, std::size_t prefixBytes, const void* data, std::size_t bytes);

namespace detail {

inline std::uint32_t le16(const unsigned char* p) { return p[0] | std::uint32_t(p[1]) << 8; }
inline std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
inline void putLe16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putLe32(unsigned char* p, std::uint32_t v) {
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}

// The length of the gzip member header at `in`, or 0 when zlib has to judge it: cut short, an unknown
// method or reserved flags (which zlib refuses), or a header CRC (which zlib checks).
inline std::size_t memberHeader(const unsigned char* in, std::size_t avail) {
    if (avail < 10 || in[0] != 0x1f || in[1] != 0x8b || in[2] != 8) return 0;
    const unsigned flags = in[3];
    if ((flags & 0xe2) != 0) return 0;
    std::size_t at = 10;
    if (flags & 0x04) {  // extra field
        if (avail - at < 2) return 0;
        const std::size_t length = le16(in + at);
        at += 2;
        if (avail - at < length) return 0;
        at += length;
    }
    for (const unsigned text : {0x08u, 0x10u}) {  // file name, comment: zero-terminated
        if ((flags & text) == 0) continue;
        const void* end = std::memchr(in + at, 0, avail - at);
        if (end == nullptr) return 0;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - in) + 1;
    }
    return at;
}

#if defined(QUOR_GZBLOCK_LIBDEFLATE)

// Chosen on the benchmark volumes: the fastest level whose files stay within 1 % of zlib's default
// level (levels 1 and 2 give files 3 to 7 % larger; level 3 about 0.8 %, in a ninth of zlib's time).
constexpr int kLevel = 3;

// How much of a member before the voxels is inflated only to be dropped (a header, extension data);
// a file with more there goes to zlib, which streams it.
constexpr std::size_t kMaxSkip = std::size_t(1) << 24;
// How much of a member after the voxels is inflated to check it.
constexpr std::size_t kMaxTail = std::size_t(1) << 16;

class Decompressor {
public:
    Decompressor() : d_(libdeflate_alloc_decompressor()) {}
    ~Decompressor() { libdeflate_free_decompressor(d_); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    libdeflate_decompressor* get() const { return d_; }

private:
    libdeflate_decompressor* d_;
};

class Compressor {
public:
    explicit Compressor(int level) : c_(libdeflate_alloc_compressor(level)) {}
    ~Compressor() { libdeflate_free_compressor(c_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    libdeflate_compressor* get() const { return c_; }

private:
    libdeflate_compressor* c_;
};

inline std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t bytes) {
    return bytes == 0 ? crc : libdeflate_crc32(crc, data, bytes);  // a null buffer would restart it
}

// The bytes of a whole file: a read-only mapping of it where the system has them (nothing is copied
// into fresh memory: the pages are the system's cache of the file), else a copy in a Buffer. A file
// that another process truncates while it is mapped raises SIGBUS on reading the pages it lost, as it
// would for any reader that maps files; zlib's reader would see a short file instead.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(Buffer copy) : copy_(static_cast<Buffer&&>(copy)) {
        data_ = copy_.data();
        size_ = copy_.size();
    }
#if defined(QUOR_GZBLOCK_MMAP)
    FileBytes(void* mapping, std::size_t size)
        : data_(static_cast<const unsigned char*>(mapping)), size_(size), mapped_(true) {}
#endif
    ~FileBytes() {
#if defined(QUOR_GZBLOCK_MMAP)
        if (mapped_) munmap(const_cast<unsigned char*>(data_), size_);
#endif
    }
    FileBytes(FileBytes&& other) noexcept
        : copy_(static_cast<Buffer&&>(other.copy_)),
          data_(other.data_),
          size_(other.size_),
          mapped_(other.mapped_) {
        other.data_ = nullptr;
        other.mapped_ = false;
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    Buffer copy_;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

inline bool hasGzipMagic(const unsigned char* bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// The whole file copied into a Buffer, when it starts with the gzip magic.
inline bool copyGzipFile(const char* filename, Buffer& bytes) {
    std::FILE* file = std::fopen(filename, "rb");
    if (file == nullptr) return false;
    struct Close {
        std::FILE* f;
        ~Close() { std::fclose(f); }
    } close{file};
    unsigned char magic[2];
    if (std::fread(magic, 1, 2, file) != 2 || !hasGzipMagic(magic, 2)) return false;
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    const long long end = _ftelli64(file);
    if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0) return false;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    const long long end = static_cast<long long>(ftello(file));
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
#endif
    if (static_cast<unsigned long long>(end) > std::size_t(-1) / 2) return false;
    const std::size_t size = static_cast<std::size_t>(end);
    bytes = Buffer(size);
    return bytes && std::fread(bytes.data(), 1, size, file) == size;
}

// The whole file, when it starts with the gzip magic (anything else zlib reads as it is): a mapping of
// a regular file where the system maps files, else a copy.
inline FileBytes readGzipFile(const char* filename) {
#if defined(QUOR_GZBLOCK_MMAP)
#if defined(O_CLOEXEC)
    const int fd = open(filename, O_RDONLY | O_CLOEXEC);  // not inherited by a process started meanwhile
#else
    const int fd = open(filename, O_RDONLY);
#endif
    if (fd < 0) return FileBytes();
    struct stat status;
    void* mapping = MAP_FAILED;
    std::size_t size = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 2 &&
        static_cast<unsigned long long>(status.st_size) <= std::size_t(-1) / 2) {
        size = static_cast<std::size_t>(status.st_size);
        mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    close(fd);  // the mapping keeps the file
    if (mapping != MAP_FAILED) {
        FileBytes file(mapping, size);
        if (!hasGzipMagic(file.data(), size)) return FileBytes();
#if defined(MADV_WILLNEED)
        madvise(mapping, size, MADV_WILLNEED);  // a file not in the cache is read ahead while it inflates
#endif
        return file;
    }
#endif
    Buffer bytes;
    if (!copyGzipFile(filename, bytes)) return FileBytes();
    return FileBytes(static_cast<Buffer&&>(bytes));
}

#endif  // QUOR_GZBLOCK_LIBDEFLATE

}  // namespace detail

#if defined(QUOR_GZBLOCK_LIBDEFLATE)

inline bool inflateRange(const char* filename, std::uint64_t offset, void* out, std::size_t bytes,
                         std::size_t headroom) {
    using namespace detail;
    if (bytes != 0 && out == nullptr) return false;
    const FileBytes file = readGzipFile(filename);
    const Decompressor inflater;
    if (!file || inflater.get() == nullptr) return false;
    const unsigned char* const in = file.data();
    const std::size_t size = file.size();
    unsigned char* const target = static_cast<unsigned char*>(out);

    Buffer scratch;              // what a member holds before or after the wanted bytes, dropped
    std::size_t at = 0;          // the next member in the file
    std::uint64_t position = 0;  // its first byte in the stream
    std::size_t done = 0;        // bytes in `out`; from the offset on, position is offset + done
    while (size - at >= 2 && in[at] == 0x1f && in[at + 1] == 0x8b) {
        const std::size_t header = memberHeader(in + at, size - at);
        if (header == 0) return false;
        std::size_t pos = at + header;
        std::uint32_t crc = 0;
        std::uint64_t length = 0;  // bytes of this member taken so far

        // Stored blocks (not the last block) that end no later than the offset are taken as they
        // are: when they end exactly there, the rest of the member inflates straight into `out`.
        while (position + length < offset && size - pos >= 5 && (in[pos] & 7) == 0) {
            const std::size_t n = le16(in + pos + 1);
            if (n != (~le16(in + pos + 3) & 0xffffu) || position + length + n > offset || size - pos - 5 < n)
                break;
            crc = crc32(crc, in + pos + 5, n);
            length += n;
            pos += 5 + n;
        }

        // Where the rest of the member goes: into `out`; into the headroom and on into `out` when it
        // starts before the offset by no more than the headroom; else into a scratch buffer when it
        // starts before the offset (first only as far as the offset: most such members end there) or
        // comes after the last wanted byte.
        const std::uint64_t start = position + length;
        const std::uint64_t before = start < offset ? offset - start : 0;
        const bool straight = before == 0 && done < bytes;
        const bool headed = before != 0 && done == 0 && bytes != 0 && before <= headroom;
        unsigned char* into = nullptr;
        std::size_t room = 0;
        if (straight) {
            into = target + done;
            room = bytes - done;
        } else if (headed) {
            into = target - static_cast<std::size_t>(before);
            room = static_cast<std::size_t>(before) + bytes;
        } else {
            if (before > kMaxSkip) return false;
            room = before != 0 ? static_cast<std::size_t>(before) : kMaxTail;
            if (scratch.size() < room) scratch = Buffer(room);
            if (!scratch) return false;
            into = scratch.data();
        }
        std::size_t used = 0, got = 0;
        libdeflate_result result =
            libdeflate_deflate_decompress_ex(inflater.get(), in + pos, size - pos, into, room, &used, &got);
        Buffer whole;  // a member that holds bytes before the offset and after it
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE && before != 0 && !headed) {
            room = static_cast<std::size_t>(before) + (bytes - done);
            if (room < bytes - done) return false;
            whole = Buffer(room);
            if (!whole) return false;
            into = whole.data();
            result =
                libdeflate_deflate_decompress_ex(inflater.get(), in + pos, size - pos, into, room, &used, &got);
        }
        if (result != LIBDEFLATE_SUCCESS) return false;

        pos += used;
        crc = crc32(crc, into, got);
        if (size - pos < 8 || le32(in + pos) != crc ||
            le32(in + pos + 4) != static_cast<std::uint32_t>(length + got))
            return false;
        at = pos + 8;
        position = start + got;

        if (straight) {
            done += got;
        } else if (before != 0 && got > before) {
            const std::size_t skip = static_cast<std::size_t>(before);
            if (!headed) std::memcpy(target + done, into + skip, got - skip);
            done += got - skip;
        }
    }
    // The stream ends here; zlib says what is missing when it falls short.
    return done == bytes;
}

inline Buffer deflateMember(const void* prefix, std::size_t prefixBytes, const void* data, std::size_t bytes) {
    using namespace detail;
    if (prefixBytes > 0xffff || (bytes != 0 && data == nullptr)) return Buffer();
    const Compressor deflater(kLevel);
    if (deflater.get() == nullptr) return Buffer();
    const std::size_t bound = bytes == 0 ? 0 : libdeflate_deflate_compress_bound(deflater.get(), bytes);
    const std::size_t stored = prefixBytes != 0 || bytes == 0 ? 5 + prefixBytes : 0;
    if (bound > std::size_t(-1) - 64 - stored) return Buffer();
    Buffer member(10 + stored + bound + 8);
    if (!member) return Buffer();

    // zlib's header: no name, no time stamp, no extra flags, Unix.
    static const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    unsigned char* p = member.data();
    std::memcpy(p, header, sizeof header);
    std::size_t at = sizeof header;
    if (stored != 0) {
        p[at] = bytes == 0 ? 1 : 0;  // the last block when nothing follows
        putLe16(p + at + 1, static_cast<std::uint32_t>(prefixBytes));
        putLe16(p + at + 3, ~static_cast<std::uint32_t>(prefixBytes) & 0xffffu);
        if (prefixBytes != 0) std::memcpy(p + at + 5, prefix, prefixBytes);
        at += stored;
    }
    if (bytes != 0) {
        const std::size_t packed = libdeflate_deflate_compress(deflater.get(), data, bytes, p + at, bound);
        if (packed == 0) return Buffer();
        at += packed;
    }
    putLe32(p + at, crc32(crc32(0, prefix, prefixBytes), data, bytes));
    putLe32(p + at + 4, static_cast<std::uint32_t>(prefixBytes + bytes));
    member.shrink(at + 8);
    return member;
}

#else  // zlib alone

inline bool inflateRange(const char*, std::uint64_t, void*, std::size_t, std::size_t) { return false; }
inline Buffer deflateMember(const void*, std::size_t, const void*, std::size_t) { return Buffer(); }

#endif

}  // namespace gzblock
}  // namespace IO
}  // namespace Quor

#endif
