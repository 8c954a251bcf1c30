#pragma once
// One thread beside the run's, for file work that may go on while the run reads on: jobs run
// there one after another, in the order handed over. A job touches nothing of the run but what
// it was given; the file system it uses must allow a second thread
// (FileSystem::usable_from_threads).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qir {

class HelperThread {
public:
    using Job = std::function<void()>;

    HelperThread() = default;
    // One that, out of work, watches for more for `spin` before it sleeps: handed jobs
    // every few tens of microseconds, it is not woken for each (a wake costs the handing
    // thread a system call). Only where the machine has cores to spare.
    explicit HelperThread(std::chrono::microseconds spin);
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    // Runs what it still holds, then stops.
    ~HelperThread();

    // Hands a job over; `bytes` is what it holds in memory. Waits while the jobs not yet run
    // hold more than a few megabytes.
    void run(Job job, std::size_t bytes = 0);
    // Waits until every job handed over has run.
    void wait();
    // Jobs handed over that it has not begun.
    std::size_t waiting_jobs();

    // How many helpers a kind of work may start: as many as the machine has cores beside
    // the run's own, at most eight.
    static std::size_t for_this_machine();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable work_;  // a job was handed over, or the thread is to stop
    std::condition_variable done_;  // the thread has run what it took
    std::deque<Job> queue_;
    std::size_t queued_bytes_ = 0;
    bool busy_ = false;  // the thread holds jobs taken from the queue
    bool stop_ = false;
    std::chrono::microseconds spin_{0};
    std::atomic<std::uint64_t> handed_{0};  // jobs handed over so far, watched while spinning
    std::thread thread_;  // started with the first job
};

}  // namespace qir
