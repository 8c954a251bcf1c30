/*
 * Turns each configuration mistake into one line of text, shows it in the log window at once and
 * keeps it in the context until the log can take it.
 */
#include "tosser/core/configuration_problems.h"

#include "tosser/core/core_context.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"

namespace qir {

namespace {

void note(CoreContext& ctx, std::string text) {
    // Made safe before both uses, so window, list and log carry the same text.
    text = log_safe(text);
    window_printf(ctx, ctx.settings.colors.config, "%s\n\r", text.c_str());
    ctx.configuration_problems.push_back(std::move(text));
}

}  // namespace

void configuration_problem(CoreContext& ctx, const TokenReader& reader, std::string_view text) {
    const std::string where = reader.origin().empty() ? "line " : reader.origin() + ":";
    note(ctx, where + std::to_string(reader.token_line()) + ": " + std::string(text));
}

void configuration_problem(CoreContext& ctx, std::string_view file, std::string_view text) {
    note(ctx, std::string(file) + ": " + std::string(text));
}

void log_configuration_problems(CoreContext& ctx) {
    for (const std::string& p : ctx.configuration_problems) log_text(ctx, p);
}

}  // namespace qir
