// A file opened through zlib's gz interface, for the readers and writers of both formats.
#ifndef QUOR_IO_GZFILE_HPP
#define QUOR_IO_GZFILE_HPP

#include <zlib.h>

namespace Quor {
namespace IO {

// Closes on every way out; close() reports what gzclose says, for the callers that raise on it.
class GzFile {
public:
    GzFile(const char* filename, const char* mode) : file_(gzopen(filename, mode)) {}
    ~GzFile() {
        if (file_ != nullptr) gzclose(file_);
    }
    GzFile(const GzFile&) = delete;
    GzFile& operator=(const GzFile&) = delete;
    bool isOpen() const { return file_ != nullptr; }
    gzFile get() const { return file_; }
    int close() {
        const int result = gzclose(file_);
        file_ = nullptr;
        return result;
    }

private:
    gzFile file_;
};

}  // namespace IO
}  // namespace Quor

#endif
