#include "tosser/bases/new_file_writer.h"

#include <memory>
#include <utility>

namespace qir {

void NewFileWriter::write(File file) {
    const std::size_t bytes = file.bytes.size();
    // Held by a shared_ptr: a job is copied into the queue's function, a file's bytes are not.
    auto held = std::make_shared<File>(std::move(file));
    helper_.run(
        [this, held] {
            platform::OpenError err = platform::OpenError::none;
            auto out = fs_.share_open(held->path, "wbx", &err, platform::NameCase::exact);
            bool ok = out != nullptr;
            if (ok) {
                ok = out->write_at(held->bytes.data(), held->bytes.size(), 0) == held->bytes.size();
                ok = out->close() && ok;
            }
            if (ok) return;
            std::lock_guard<std::mutex> lock(failed_mutex_);
            failed_.push_back(Failed{std::move(*held), err});
        },
        bytes);
}

std::vector<NewFileWriter::Failed> NewFileWriter::wait() {
    helper_.wait();
    std::lock_guard<std::mutex> lock(failed_mutex_);
    return std::exchange(failed_, {});
}

}  // namespace qir
