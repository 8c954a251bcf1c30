#include "tosser/bases/new_file_writer.h"

#include <utility>

namespace qir {

namespace {

// Enough for hundreds of messages in hand; past it the reader waits for the disk.
constexpr std::size_t kMostQueuedBytes = 4u << 20;

}  // namespace

NewFileWriter::~NewFileWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void NewFileWriter::write(File file) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    done_.wait(lock, [this] { return queued_bytes_ < kMostQueuedBytes || queue_.empty(); });
    queued_bytes_ += file.bytes.size();
    queue_.push_back(std::move(file));
    lock.unlock();
    work_.notify_one();
}

std::vector<NewFileWriter::Failed> NewFileWriter::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return std::exchange(failed_, {});
}

void NewFileWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to make
        std::deque<File> taken;
        taken.swap(queue_);
        queued_bytes_ = 0;
        busy_ = true;
        lock.unlock();
        done_.notify_all();  // room in the queue again

        std::vector<Failed> failed;
        for (File& f : taken) {
            platform::OpenError err = platform::OpenError::none;
            auto out = fs_.share_open(f.path, "wbx", &err, platform::NameCase::exact);
            bool ok = out != nullptr;
            if (ok) {
                ok = out->write_at(f.bytes.data(), f.bytes.size(), 0) == f.bytes.size();
                ok = out->close() && ok;
            }
            if (!ok) failed.push_back(Failed{std::move(f), err});
        }

        lock.lock();
        for (Failed& f : failed) failed_.push_back(std::move(f));
        busy_ = false;
        done_.notify_all();
    }
}

}  // namespace qir
