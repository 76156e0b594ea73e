// What the unit suites and the fuzzing harnesses need of the system where platforms differ: a
// scratch directory of their own, and, where the system has them, a limit on the size of the files
// a process writes and a device on which every write fails as on a full disk.
#ifndef QUOR_TESTS_PLATFORM_HPP
#define QUOR_TESTS_PLATFORM_HPP

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#define QUOR_TEST_FILE_SIZE_LIMIT 1
#endif

namespace quortest {

// A new, empty directory in the system's temporary folder (TMPDIR; TMP or TEMP on Windows), named
// <prefix><random>. Creating a directory fails when the name exists, so it is this caller's alone.
inline std::string makeScratchDir(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path parent = fs::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 pick((std::uint64_t(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = parent / (prefix + std::to_string(pick() % 1000000000000ull));
        std::error_code error;
        if (fs::create_directory(dir, error)) return dir.generic_string();
    }
    throw std::runtime_error("no scratch directory could be made in " + parent.string());
}

// The device every write to which fails with "no space left", where the system has one.
constexpr const char* kFullDevice = "/dev/full";
inline bool haveFullDevice() {
    std::error_code error;
    return std::filesystem::exists(kFullDevice, error);
}

constexpr bool kCanLimitFileSize =
#if defined(QUOR_TEST_FILE_SIZE_LIMIT)
    true;
#else
    false;
#endif

// While it lives, files this process writes are limited to `bytes`: writes beyond fail (EFBIG) as on
// a full disk, instead of raising SIGXFSZ. Does nothing where kCanLimitFileSize is false.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
#if defined(QUOR_TEST_FILE_SIZE_LIMIT)
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
#else
        (void)bytes;
#endif
    }
    ~FileSizeLimit() {
#if defined(QUOR_TEST_FILE_SIZE_LIMIT)
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
#endif
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
#if defined(QUOR_TEST_FILE_SIZE_LIMIT)
    rlimit old_{};
    void (*previous_)(int) = SIG_DFL;
#endif
};

}  // namespace quortest

#endif
