// For death tests of what a kernel does when it cannot obtain memory: the statement runs in a child
// process (EXPECT_EXIT), whose address space is limited to a little more than it already maps.
#ifndef QUOR_TESTS_LOW_MEMORY_HPP
#define QUOR_TESTS_LOW_MEMORY_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

// Where the address space can be limited (tests skip elsewhere). AddressSanitizer reserves far more
// address space than it maps and aborts instead of failing an allocation, so it cannot take part.
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ASAN 1
#endif
#endif

constexpr bool kCanLimitMemory =
#if defined(__linux__) && !defined(QUOR_ASAN)
    true;
#else
    false;
#endif

// Exit codes of runUnderMemoryLimit.
enum LowMemoryExit { kThrewBadAlloc = 0, kReturned = 1, kTouchedOutputs = 2, kNoLimit = 3 };

// Limits the address space to `headroom` bytes beyond the current one, runs `call` and exits with
// kThrewBadAlloc when it throws std::bad_alloc and `untouched()` still holds, kTouchedOutputs when it
// throws but `untouched()` fails, kReturned when it returns.
template <class Call, class Check>
[[noreturn]] void runUnderMemoryLimit(std::size_t headroom, Call call, Check untouched) {
#if defined(__linux__)
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    rlimit r{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &r) != 0) std::_Exit(kNoLimit);
    r.rlim_cur = limit;
    if (setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(kNoLimit);
    try {
        call();
    } catch (const std::bad_alloc&) {
        std::_Exit(untouched() ? kThrewBadAlloc : kTouchedOutputs);
    }
    std::_Exit(kReturned);
#else
    (void)headroom;
    (void)call;
    (void)untouched;
    std::_Exit(kNoLimit);
#endif
}

#endif
