#include "tosser/bases/new_file_writer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace qir {

namespace {
// About as many as the helpers hold in hand at once.
constexpr std::size_t kMostSpare = 64;
}  // namespace

NewFileWriter::NewFileWriter(platform::FileSystem& fs, std::size_t helpers) : fs_(fs) {
    spare_.reserve(kMostSpare);
    // One place to count in, helpers or not.
    handed_to_.assign(std::max<std::size_t>(helpers, 1), 0);
    done_by_ = std::make_unique<std::atomic<std::uint64_t>[]>(handed_to_.size());
    // Handed a file every few tens of microseconds while the run stores, a helper in use
    // watches for the next one rather than sleep.
    for (std::size_t i = 0; i < helpers; ++i)
        helpers_.push_back(std::make_unique<HelperThread>(std::chrono::microseconds(100)));
}

std::size_t NewFileWriter::helper_for(const std::string& owner, Placed*& place) {
    place = &places_[std::hash<std::string>()(owner) % kPlaces];
    if (place->job > done_by_[place->helper].load(std::memory_order_acquire)) return place->helper;
    std::size_t least = 0;
    std::uint64_t least_not_done = UINT64_MAX;
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        const std::uint64_t n = not_done(i);
        if (n < kKeepingUp) return i;
        if (n < least_not_done) {
            least = i;
            least_not_done = n;
        }
    }
    return least;
}

bool NewFileWriter::keeps_up(const std::string& owner) {
    if (helpers_.empty()) return true;
    Placed* place = nullptr;
    // The job it runs aside, nothing waits.
    return not_done(helper_for(owner, place)) <= 1;
}

void NewFileWriter::write(NewFile file) {
    const std::size_t bytes = file.bytes.size();
    Placed* place = nullptr;
    const std::size_t chosen = helper_for(file.owner, place);
    *place = {chosen, ++handed_to_[chosen]};
    std::atomic<std::uint64_t>& done = done_by_[chosen];
    // Held by a shared_ptr: a job is copied into the queue's function, a file's bytes are not.
    auto held = std::make_shared<NewFile>(std::move(file));
    auto job = [this, held, order = handed_++, &done] {
        // Counted however the job ends: the owner's next file may go elsewhere then.
        struct Count {
            std::atomic<std::uint64_t>& done;
            ~Count() { done.fetch_add(1, std::memory_order_release); }
        } count{done};
        if (const SideWrite* failed = make_side_writes(held->along)) {
            std::lock_guard<std::mutex> lock(failed_mutex_);
            failed_.emplace_back(order, Failed{*held, platform::OpenError::none, *failed});
            return;
        }
        platform::OpenError err = platform::OpenError::none;
        auto out = fs_.share_open(held->path, "wbx", &err, platform::NameCase::exact);
        bool ok = out != nullptr;
        if (ok) {
            ok = out->write_at(held->bytes.data(), held->bytes.size(), 0) == held->bytes.size();
            ok = out->close() && ok;
        }
        if (ok) {
            keep_spare(held->bytes);
            return;
        }
        std::lock_guard<std::mutex> lock(failed_mutex_);
        failed_.emplace_back(order, Failed{std::move(*held), err, std::nullopt});
    };
    if (helpers_.empty())
        at_wait_.push_back(std::move(job));
    else
        helpers_[chosen]->run(std::move(job), bytes);
}

bool NewFileWriter::busy() const {
    if (!at_wait_.empty()) return true;
    for (std::size_t i = 0; i < helpers_.size(); ++i)
        if (not_done(i) > 0) return true;
    return false;
}

void NewFileWriter::keep_spare(std::string& bytes) {
    bytes.clear();
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (spare_.size() < kMostSpare) spare_.push_back(std::move(bytes));
}

std::string NewFileWriter::spare_bytes() {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (spare_.empty()) return {};
    std::string bytes = std::move(spare_.back());
    spare_.pop_back();
    return bytes;
}

std::vector<NewFileWriter::Failed> NewFileWriter::wait() {
    std::vector<std::function<void()>> jobs;
    jobs.swap(at_wait_);
    for (auto& job : jobs) job();
    for (const auto& h : helpers_) h->wait();
    std::lock_guard<std::mutex> lock(failed_mutex_);
    std::sort(failed_.begin(), failed_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Failed> out;
    for (auto& [order, f] : failed_) out.push_back(std::move(f));
    failed_.clear();
    return out;
}

}  // namespace qir
