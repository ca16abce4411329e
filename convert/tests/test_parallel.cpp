// The worker pool and the parallel-fors of convert/parallel.h: every item once, the ordered
// variant's results consumed in item order within its look-ahead bound, an item's exception
// rethrown after the others ran, and a stop or a failure that ends an ordered run without losing
// a result already consumed or hanging a worker that waits for room.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/parallel.h"

namespace {

using plraw_convert::parallelFor;
using plraw_convert::parallelForOrdered;
using plraw_convert::WorkerPool;

TEST(Parallel, EveryItemRunsOnceWhateverTheThreadCount) {
    for (const int threads : {1, 2, 7, 64}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
            std::vector<std::atomic<int>> runs(count);
            parallelFor(count, threads, [&](size_t i) { ++runs[i]; });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
        }
    }
}

TEST(Parallel, PoolRunsAgainAndRethrowsTheFirstFailureAfterTheOthers) {
    WorkerPool pool(4);
    EXPECT_EQ(pool.size(), 4);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> done{0};
        std::atomic<bool> workerInRange{true};
        EXPECT_THROW(pool.run(100,
                              [&](int worker, size_t i) {
                                  if (worker < 0 || worker >= 4) workerInRange = false;
                                  if (i == 10) throw std::runtime_error("item 10");
                                  ++done;
                              }),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 99);
        EXPECT_TRUE(workerInRange);
    }
}

TEST(Parallel, OrderedResultsArriveInItemOrderWithinTheLookAhead) {
    for (const int threads : {1, 3, 8}) {
        const size_t count = 200, ahead = 2 * static_cast<size_t>(threads);
        std::atomic<size_t> consumed{0}, furthestStart{0};
        std::atomic<bool> beyondBound{false};
        std::vector<size_t> order;
        parallelForOrdered<std::string>(
            count, threads, ahead,
            [&](size_t i) {
                if (i >= consumed + ahead) beyondBound = true;
                // Later items finish first: the consumer must wait for the earlier ones.
                std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 7 * 50));
                return std::to_string(i);
            },
            [&](size_t i, std::string& r) {
                EXPECT_EQ(r, std::to_string(i));
                order.push_back(i);
                ++consumed;
            });
        ASSERT_EQ(order.size(), count) << threads << " threads";
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
        EXPECT_FALSE(beyondBound) << threads << " threads";
    }
}

TEST(Parallel, OrderedStopEndsTheRunWithTheConsumedPrefix) {
    for (const int threads : {1, 2, 6}) {
        std::atomic<bool> stop{false};
        std::atomic<size_t> produced{0};
        std::vector<size_t> order;
        parallelForOrdered<size_t>(
            1000, threads, 4,
            [&](size_t i) {
                ++produced;
                return i;
            },
            [&](size_t i, size_t& r) {
                EXPECT_EQ(r, i);
                order.push_back(i);
                if (i == 20) stop = true;
            },
            [&] { return stop.load(); });
        ASSERT_EQ(order.size(), 21u) << threads << " threads";
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
        // Only the items in flight when the stop came are produced beyond it.
        EXPECT_LE(produced.load(), 21u + 4u + static_cast<size_t>(threads));
    }
}

TEST(Parallel, OrderedFailureIsRethrownWithoutHangingTheOthers) {
    for (const int threads : {1, 3, 8}) {
        for (const bool inConsume : {false, true}) {
            std::vector<size_t> order;
            const auto run = [&] {
                parallelForOrdered<size_t>(
                    500, threads, 2,
                    [&](size_t i) {
                        if (!inConsume && i == 40) throw std::runtime_error("produce 40");
                        return i;
                    },
                    [&](size_t i, size_t&) {
                        if (inConsume && i == 40) throw std::runtime_error("consume 40");
                        order.push_back(i);
                    });
            };
            EXPECT_THROW(run(), std::runtime_error) << threads << " threads";
            // A failing consume ends the run at its item. A failing produce cancels the run while
            // earlier results may still wait for the consumer, so only a prefix is guaranteed.
            if (inConsume) {
                ASSERT_EQ(order.size(), 40u) << threads << " threads";
            } else {
                ASSERT_LE(order.size(), 40u) << threads << " threads";
            }
            for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
        }
    }
}

}  // namespace
