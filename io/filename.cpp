#include "filename.hpp"

#include <sys/stat.h>

#include "error.hpp"

namespace Quor {
namespace IO {

namespace {

// Raise sites of this unit; the numbers are what users see in the location line.
constexpr const char* kUnit = "io/filename";
constexpr int kSiteExtension = 67;
constexpr int kSiteBasename = 75;

}  // namespace

std::string getExtension(std::string filename) {
    const std::string::size_type dot = filename.rfind('.');
    if (dot == std::string::npos)
        LocateError(Error("Could not find extension: %s", filename.c_str()), kUnit, kSiteExtension);
    return filename.substr(dot + 1);
}

std::string getBasename(std::string filename) {
    const std::string::size_type dot = filename.rfind('.');
    if (dot == std::string::npos)
        LocateError(Error("Could not find extension: %s", filename.c_str()), kUnit, kSiteBasename);
    return filename.substr(0, dot);
}

bool isDirectory(const char* filename) {
    struct stat status;
    return stat(filename, &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
}

bool fileLength(const char* filename, unsigned long long& length) {
#if defined(_WIN32)
    struct _stat64 status;
    if (_stat64(filename, &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return false;
#else
    struct stat status;  // fails (EOVERFLOW) for a length its off_t cannot hold
    if (stat(filename, &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return false;
#endif
    if (status.st_size < 0) return false;
    length = static_cast<unsigned long long>(status.st_size);
    return true;
}

}  // namespace IO
}  // namespace Quor
