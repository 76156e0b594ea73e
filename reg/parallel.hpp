// The threads of the registration engine: a fixed partition of the work into chunks, run on up to
// `threads` threads. Which thread runs a chunk never changes what the chunk computes, so a result
// built from per-chunk parts, combined in chunk order, has the same bits for any number of threads.
#ifndef QUOR_REG_PARALLEL_HPP
#define QUOR_REG_PARALLEL_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Quor {
namespace Reg {

// The threads the machine offers (at least 1).
inline int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// The number of chunks of `grain` items that cover `count` items.
inline std::size_t chunkCount(std::size_t count, std::size_t grain) {
    grain = std::max<std::size_t>(grain, 1);
    return (count + grain - 1) / grain;
}

// Runs body(chunk, first, last) for every chunk [chunk * grain, min((chunk + 1) * grain, count)) of
// [0, count), each exactly once, in no fixed order, on the calling thread and up to threads - 1 more.
// threads <= 1 (or a single chunk) runs everything on the calling thread. The first exception a body
// throws is rethrown here once every thread has stopped; the chunks not yet started are skipped.
template <class Body>
void parallelFor(std::size_t count, std::size_t grain, int threads, Body&& body) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t chunks = chunkCount(count, grain);
    if (chunks == 0) return;
    const std::size_t workers = std::min<std::size_t>(chunks, threads > 1 ? static_cast<std::size_t>(threads) : 1);
    if (workers <= 1) {
        for (std::size_t c = 0; c < chunks; ++c) body(c, c * grain, std::min(count, (c + 1) * grain));
        return;
    }
    std::atomic<std::size_t> next(0);
    std::atomic<bool> failed(false);
    std::exception_ptr error;
    std::mutex error_mutex;
    auto run = [&]() {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            try {
                body(c, c * grain, std::min(count, (c + 1) * grain));
            } catch (...) {
                std::lock_guard<std::mutex> lock(error_mutex);
                if (!error) error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    try {
        for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(run);
    } catch (...) {
        // No more threads to be had: the ones started and this one share the work.
    }
    run();
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace Reg
}  // namespace Quor

#endif
