// morvalis.txt through the newsgroup reader and every kind of area line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arealist/area_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // The cast from an unsigned byte keeps 0xFF as 255, so only the end of the input gives -1.
    arealist::NewsgroupReader reader([&] { return at < size ? int(data[at++]) : -1; });
    std::string newsgroup;
    std::uint32_t n = 0;
    for (char letter : {'X', 'S', 'P', 'K'}) {
        // The result is dereferenced unchecked, so each letter in the list must be one that
        // area_type_of knows.
        arealist::ConverterSettings settings{*arealist::area_type_of(std::string(1, letter)), "/m", "/o", "/i", "/l"};
        if (n == 0) (void)arealist::configuration_head(settings);
        if (!reader.next(newsgroup)) break;
        (void)arealist::area_line(settings, newsgroup, ++n);
    }
    while (reader.next(newsgroup)) ++n;
    return 0;
}
