/*
 * Carries out one converter run: answers help and version requests, checks the arguments, then
 * turns the list into a configuration one newsgroup at a time. The list is opened first, so that
 * without it no configuration is created. Head, area lines and tail go through one open file in
 * that order, and a short write ends the run at once.
 */
#include "arealist/fenwax.h"

#include "arealist/area_list.h"
#include "platform/console.h"
#include "platform/shared_file.h"

namespace arealist {
namespace {
constexpr const char* kListName = "morvalis.txt";
constexpr const char* kConfigName = "vozar.cfg";

int cannot_write(const Console& console) {
    std::fprintf(console.err, "fenwax: cannot write %s\n", kConfigName);
    return kCannotWriteExit;
}
}  // namespace

int run_fenwax(const std::vector<std::string>& args, const Console& console) {
    const std::string_view usage = usage_text();
    switch (platform::console_request(args)) {
        case platform::ConsoleRequest::help: std::fwrite(usage.data(), 1, usage.size(), console.out); return 0;
        case platform::ConsoleRequest::version: std::fputs("fenwax 0.7\n", console.out); return 0;
        case platform::ConsoleRequest::none: break;
    }
    std::optional<AreaType> type = args.empty() ? std::nullopt : area_type_of(args[0]);
    if (args.size() < 5 || !type) {
        std::fwrite(usage.data(), 1, usage.size(), console.err);
        return kUsageExit;
    }
    ConverterSettings settings{*type, args[1], args[2], args[3], args[4]};

    auto list = platform::share_open(kListName, "r");
    if (!list) return 0;
    platform::OpenError error{};
    // The lines already end in CR LF, so binary mode is asked for to keep them from being
    // translated.
    auto config = platform::share_open(kConfigName, "wb", &error);
    if (!config) {
        std::fprintf(console.err, "fenwax: cannot create %s%s\n", kConfigName,
                     error == platform::OpenError::access_denied ? " (access denied)" : "");
        return kCannotWriteExit;
    }
    std::string head = configuration_head(settings);
    if (config->write(head) != head.size()) return cannot_write(console);

    // The lambda holds list by reference, so list must outlive the reader.
    NewsgroupReader reader([&list] { return list->getc(); });
    std::string newsgroup;
    std::uint32_t n = 0;
    while (reader.next(newsgroup)) {
        // Counts newsgroups, not lines, so skipped lines leave no gap in the area numbers.
        ++n;
        std::string line = area_line(settings, newsgroup, n);
        if (config->write(line) != line.size()) return cannot_write(console);
        if (console.quiet) continue;
        std::fprintf(console.out, "%4u ", unsigned(n));
        std::fwrite(newsgroup.data(), 1, newsgroup.size(), console.out);
        std::fputc('\n', console.out);
    }
    std::string tail = configuration_tail();
    // Closing is checked as well, because buffered bytes may fail only then, and success must not
    // be announced before that.
    if (config->write(tail) != tail.size() || !config->close()) return cannot_write(console);
    if (!console.quiet) std::fputs(console.bell ? "All Done!\a\n" : "All Done!\n", console.out);
    return 0;
}

}  // namespace arealist
