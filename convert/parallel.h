// The one worker pool of the conversion and the commands: a fixed set of threads that share out
// the items of a range, and a parallel-for over a range for work that needs no pool of its own.
// Items are handed out in ascending order, each exactly once; which thread takes which item is
// not fixed, so work whose result depends on the order writes it by index, never by arrival.
#ifndef PLRAW_CONVERT_PARALLEL_H
#define PLRAW_CONVERT_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plraw_convert {

// Runs the items of a range over a fixed set of threads, the caller's included (worker 0).
// run() returns when every item is done and rethrows the first exception of an item; the
// others still run. One run() at a time.
class WorkerPool {
  public:
    explicit WorkerPool(int threads) {
        for (int id = 1; id < threads; ++id) m_threads.emplace_back([this, id] { loop(id); });
    }
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(m_threads.size()) + 1; }

    // work(worker, item) for item in [0, count); worker in [0, size()) names the thread, for
    // scratch space of its own.
    void run(size_t count, const std::function<void(int, size_t)>& work) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_work = &work;
            m_count = count;
            m_next = 0;
            m_pending = static_cast<int>(m_threads.size());
            m_error = nullptr;
            ++m_generation;
        }
        m_wake.notify_all();
        drain(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
        m_work = nullptr;
        if (m_error) std::rethrow_exception(m_error);
    }

  private:
    void loop(int id) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop) return;
                seen = m_generation;
            }
            drain(id);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (--m_pending == 0) m_done.notify_one();
        }
    }
    void drain(int id) {
        for (size_t i; (i = m_next++) < m_count;) {
            try {
                (*m_work)(id, i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_error) m_error = std::current_exception();
            }
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(int, size_t)>* m_work = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next{0};
    int m_pending = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
    std::exception_ptr m_error;
};

// work(item) for item in [0, count) on at most `threads` threads (the caller's included, and
// never more threads than items); rethrows the first exception of an item.
inline void parallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
    const size_t workers = std::min(count, static_cast<size_t>(std::max(1, threads)));
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    WorkerPool pool(static_cast<int>(workers));
    pool.run(count, [&work](int, size_t i) { work(i); });
}

// produce(item) for item in [0, count) on at most `threads` threads, while consume(item, result)
// takes the results in ascending order of their items, one at a time. An item is not started
// more than `ahead` items beyond the next one to consume, which bounds the results held at once.
// Once `stopped` (when given) returns true, no further item is started or consumed; the items
// being produced are finished. An exception of produce or consume stops the run the same way
// and is rethrown once the items in flight are done. consume runs on whichever thread finished
// the item next in line.
template <typename Result>
void parallelForOrdered(size_t count, int threads, size_t ahead,
                        const std::function<Result(size_t)>& produce,
                        const std::function<void(size_t, Result&)>& consume,
                        const std::function<bool()>& stopped = nullptr) {
    std::vector<Result> results(count);
    std::vector<bool> ready(count, false);
    std::mutex mutex;
    std::condition_variable room;
    size_t consumed = 0;
    bool consuming = false;  // a thread is taking results; the others only store theirs
    bool cancelled = false;  // stopped, or an item failed
    ahead = std::max<size_t>(1, ahead);
    const auto stopNow = [&] { return stopped && stopped(); };
    // With the lock held: items waiting for room would wait for ever; they are released, and
    // skipped.
    const auto cancel = [&] {
        cancelled = true;
        room.notify_all();
    };
    parallelFor(count, threads, [&](size_t i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            room.wait(lock, [&] { return cancelled || i < consumed + ahead; });
            if (cancelled) return;
            if (stopNow()) return cancel();
        }
        Result r;
        try {
            r = produce(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            cancel();
            throw;
        }
        std::unique_lock<std::mutex> lock(mutex);
        results[i] = std::move(r);
        ready[i] = true;
        if (consuming) return;
        consuming = true;
        while (!cancelled && consumed < count && ready[consumed]) {
            if (stopNow()) {
                cancel();
                break;
            }
            Result next = std::move(results[consumed]);
            results[consumed] = Result{};
            lock.unlock();
            try {
                consume(consumed, next);
            } catch (...) {
                lock.lock();
                consuming = false;
                cancel();
                throw;
            }
            lock.lock();
            ++consumed;
            room.notify_all();
        }
        consuming = false;
    });
}

}  // namespace plraw_convert

#endif
