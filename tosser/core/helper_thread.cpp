#include "tosser/core/helper_thread.h"

#include <algorithm>
#include <utility>

namespace qir {

namespace {

// Enough for hundreds of messages in hand; past it the run waits for the disk.
constexpr std::size_t kMostQueuedBytes = 4u << 20;

// A hint that this is a spin loop, which leaves the core's other thread more of it.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Asked of the system once: each asking reads a file of it.
unsigned cores() {
    static const unsigned n = std::thread::hardware_concurrency();
    return n;
}

}  // namespace

std::size_t HelperThread::for_this_machine() {
    return std::clamp<std::size_t>(cores() > 1 ? cores() - 1 : 1, 1, 8);
}

HelperThread::HelperThread(std::chrono::microseconds spin) {
    // Two helpers spinning beside the run's thread on a machine of two cores would slow it.
    if (cores() >= 4) spin_ = spin;
}

HelperThread::~HelperThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void HelperThread::run(Job job, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    done_.wait(lock, [this] { return queued_bytes_ < kMostQueuedBytes || queue_.empty(); });
    queued_bytes_ += bytes;
    queue_.push_back(std::move(job));
    lock.unlock();
    // Told after the lock is let go: a watcher that took it at once would have to be woken.
    handed_.fetch_add(1, std::memory_order_release);
    work_.notify_one();
}

void HelperThread::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::size_t HelperThread::waiting_jobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void HelperThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (spin_.count() > 0 && queue_.empty() && !stop_) {
            const std::uint64_t seen = handed_.load(std::memory_order_relaxed);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + spin_;
            while (handed_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                pause();
            lock.lock();
        }
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to run
        std::deque<Job> taken;
        taken.swap(queue_);
        queued_bytes_ = 0;
        busy_ = true;
        lock.unlock();
        done_.notify_all();  // room in the queue again
        for (Job& job : taken) job();
        taken.clear();  // what the jobs held goes before the run is told they are done
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace qir
