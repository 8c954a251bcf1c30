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
    for (std::size_t i = 0; i < std::max<std::size_t>(helpers, 1); ++i)
        helpers_.push_back(std::make_unique<HelperThread>());
}

HelperThread& NewFileWriter::helper_of(const std::string& owner) {
    return *helpers_[std::hash<std::string>()(owner) % helpers_.size()];
}

bool NewFileWriter::keeps_up(const std::string& owner) { return helper_of(owner).waiting_jobs() == 0; }

void NewFileWriter::write(NewFile file) {
    const std::size_t bytes = file.bytes.size();
    HelperThread& helper = helper_of(file.owner);
    // Held by a shared_ptr: a job is copied into the queue's function, a file's bytes are not.
    auto held = std::make_shared<NewFile>(std::move(file));
    helper.run(
        [this, held, order = handed_++] {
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
        },
        bytes);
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
