/*
 * Tests a parallel loop that cuts a range of items into chunks of a fixed grain and hands them to
 * threads. The callbacks run concurrently, so they count in atomics, and the counts are read after
 * parallelFor has returned. One test checks that the chunks tile the range exactly; the other
 * checks that a throwing chunk ends the loop early.
 */
#include "parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Quor::Reg::chunkCount;
using Quor::Reg::parallelFor;

// Every chunk runs once, with its own [first, last), for any number of threads.
TEST(RegParallel, EveryChunkOnce) {
    struct Case {
        std::size_t count, grain;
        int threads;
    } cases[] = {{0, 4, 3}, {1, 4, 3}, {10, 1, 1}, {10, 3, 2}, {1000, 7, 7}, {1000, 7, 64}, {5, 0, 4}};
    for (const Case& c : cases) {
        const std::size_t chunks = chunkCount(c.count, c.grain);
        std::vector<std::atomic<int>> runs(chunks);
        std::vector<std::atomic<int>> items(c.count);
        parallelFor(c.count, c.grain, c.threads, [&](std::size_t chunk, std::size_t first, std::size_t last) {
            ++runs[chunk];
            // A grain of 0 counts as 1, so {5, 0, 4} runs five chunks of one item.
            const std::size_t grain = c.grain > 0 ? c.grain : 1;
            EXPECT_EQ(first, chunk * grain);
            // The last chunk may be short: 10 items with grain 3 end with chunk 3 covering [9,
            // 10).
            EXPECT_EQ(last, std::min(c.count, first + grain));
            for (std::size_t i = first; i < last; ++i) ++items[i];
        });
        const std::string what = std::to_string(c.count) + " items, grain " + std::to_string(c.grain) + ", " +
                                 std::to_string(c.threads) + " threads";
        for (std::size_t k = 0; k < chunks; ++k) EXPECT_EQ(runs[k], 1) << what << ": chunk " << k;
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(items[i], 1) << what << ": item " << i;
    }
}

// The exception of a chunk reaches the caller once every thread has stopped, and the chunks not yet
// started are skipped.
TEST(RegParallel, ExceptionRethrown) {
    for (int threads : {1, 4}) {
        std::atomic<int> started(0);
        EXPECT_THROW(parallelFor(1000, 1, threads,
                                 [&](std::size_t chunk, std::size_t, std::size_t) {
                                     ++started;
                                     if (chunk == 3) throw std::runtime_error("chunk 3");
                                     std::this_thread::sleep_for(std::chrono::microseconds(200));
                                 }),
                     std::runtime_error);
        // The sleep in each chunk keeps the threads from racing through all 1000 before the throw
        // is noticed; 100 leaves slack for scheduling.
        EXPECT_LT(started.load(), 100) << threads;
    }
}

}  // namespace
