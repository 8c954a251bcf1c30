#pragma once
// The news batch: RFC-822 articles one after another, each begun by a separator line that
// gives its length, then its header lines, an empty line and its body; lines end with LF.
// The news reader and the news writer both take the format from here.
#include <string_view>

namespace ftn {

namespace news {

inline constexpr char kLineEnd = '\n';

// Begins every article; the reader knows it by this prefix, in any case.
inline constexpr std::string_view kSeparator = "#! rnews";
// What the writer puts there: the separator, a blank, and the number of bytes of the
// article after this line.
inline constexpr char kSeparatorFormat[] = "#! rnews %lu\n";

// An article's header lines travel in the message text as kludges of this prefix, so that
// they go out again as they came.
inline constexpr std::string_view kHeaderKludge = "\x01RFC-";
// Neither kept by the reader nor passed on by the writer, which counts the lines afresh.
inline constexpr std::string_view kLinesHeader = "Lines";

// The name a batch travels and arrives under; outbound_layout.h has the one it waits
// under in the outbound.
inline constexpr std::string_view kInboundExtension = "bag";

}  // namespace news

}  // namespace ftn
