#include "tosser/core/held_write_batch.h"

#include "tosser/core/core_context.h"

namespace qir {

void HeldWriteBatch::add(std::size_t lane, File& f, const std::string& name, std::int64_t offset,
                         const void* data, std::size_t n) {
    if (n > 0) writes_.push_back(Write{lane, f.get(), &name, offset, data, n});
}

const std::string* HeldWriteBatch::run(CoreContext& ctx) {
    // Fewer writes than this are not worth handing over.
    constexpr std::size_t kLeastShared = 16;
    std::vector<char> failed(writes_.size(), 0);
    auto write = [this, &failed](std::size_t i) {
        const Write& w = writes_[i];
        failed[i] = w.file->write_at(w.data, w.size, w.offset) != w.size;
    };
    // The files ask the journal to write its records before they change (share_open): done
    // here first, so that a helper finds none waiting and the journal is not touched there.
    const bool shared = writes_.size() >= kLeastShared && ctx.fs.usable_from_threads() &&
                        ctx.journal.flush_pending();
    if (!shared) {
        for (std::size_t i = 0; i < writes_.size(); ++i) write(i);
    } else {
        if (helpers_.empty())
            for (std::size_t i = 0; i < HelperThread::for_this_machine(); ++i)
                helpers_.push_back(std::make_unique<HelperThread>());
        std::vector<std::vector<std::size_t>> by_helper(helpers_.size());
        for (std::size_t i = 0; i < writes_.size(); ++i) by_helper[writes_[i].lane % helpers_.size()].push_back(i);
        for (std::size_t h = 0; h < helpers_.size(); ++h)
            if (!by_helper[h].empty())
                helpers_[h]->run([&write, &mine = by_helper[h]] {
                    for (std::size_t i : mine) write(i);
                });
        for (const auto& h : helpers_) h->wait();
    }
    const std::string* first_failed = nullptr;
    for (std::size_t i = 0; i < writes_.size() && !first_failed; ++i)
        if (failed[i]) first_failed = writes_[i].name;
    writes_.clear();
    return first_failed;
}

}  // namespace qir
