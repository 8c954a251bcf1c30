#include "tosser/core/helper_thread.h"

#include <algorithm>
#include <utility>

namespace qir {

namespace {

// Enough for hundreds of messages in hand; past it the run waits for the disk.
constexpr std::size_t kMostQueuedBytes = 4u << 20;

}  // namespace

std::size_t HelperThread::for_this_machine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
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
