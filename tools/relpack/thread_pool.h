// Work on every core with its results taken in order: relpack build deflates the
// pieces of its bodies on worker threads and writes them, one after the other, on the
// calling thread, so the package is the same byte for byte whatever the thread count.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace relpack {

// Threads to use: the given count, or every core the machine has for 0.
unsigned PoolThreads(unsigned wanted);

// Runs produce(i) for i in [0, count) on `threads` worker threads, at most `ahead`
// results beyond the one consume waits for (so memory stays bounded), and consume(i,
// result) on the calling thread in the order of i. The first exception, of either, is
// rethrown once the workers have stopped; with one thread everything runs in place.
template <class Result>
void RunOrdered(unsigned threads, size_t count, size_t ahead,
                const std::function<Result(size_t)>& produce,
                const std::function<void(size_t, Result&)>& consume) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Result r = produce(i);
            consume(i, r);
        }
        return;
    }
    std::mutex lock;
    std::condition_variable produced, consumed;
    std::vector<std::optional<Result>> slots(count);
    std::vector<std::exception_ptr> errors(count);
    size_t next = 0, taken = 0;
    bool stop = false;
    auto worker = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> l(lock);
                consumed.wait(l, [&] { return stop || next >= count || next < taken + ahead; });
                if (stop || next >= count) return;
                i = next++;
            }
            std::optional<Result> r;
            std::exception_ptr error;
            try {
                r.emplace(produce(i));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> l(lock);
                slots[i] = std::move(r);
                errors[i] = error;
            }
            produced.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    std::exception_ptr failure;
    for (size_t i = 0; i < count && !failure; ++i) {
        std::unique_lock<std::mutex> l(lock);
        produced.wait(l, [&] { return slots[i].has_value() || errors[i]; });
        if (errors[i]) {
            failure = errors[i];
            break;
        }
        Result r = std::move(*slots[i]);
        slots[i].reset();
        l.unlock();
        try {
            consume(i, r);
        } catch (...) {
            failure = std::current_exception();
        }
        l.lock();
        taken = i + 1;
        l.unlock();
        consumed.notify_all();
    }
    {
        std::lock_guard<std::mutex> l(lock);
        stop = true;
    }
    consumed.notify_all();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace relpack
