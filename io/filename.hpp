// File-name helpers of the volume I/O library.
#ifndef QUOR_IO_FILENAME_HPP
#define QUOR_IO_FILENAME_HPP

#include <string>

namespace Quor {
namespace IO {

// Text after the last '.' of the name (directory parts included); raises when there is no '.'.
std::string getExtension(std::string filename);

// Text before the last '.' of the name; raises when there is no '.'.
std::string getBasename(std::string filename);

// A name denotes a gzip-compressed file exactly when its extension is "gz".
inline bool isCompressed(const std::string& filename) { return getExtension(filename) == "gz"; }

// True when the name denotes a directory. Opening one for reading succeeds on some systems and then
// reads nothing, which the readers would take for an empty header; they refuse it as an open error.
bool isDirectory(const char* filename);

// The length of the file in bytes; false when the system cannot tell it (then nothing is known).
bool fileLength(const char* filename, unsigned long long& length);

}  // namespace IO
}  // namespace Quor

#endif
