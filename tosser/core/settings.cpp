/*
 * Packs the keyword flags into four bytes, where a negated term is a bit that stays on until its
 * keyword clears it. With no keyword given the bytes are 0x0D, 0xA2, 0x47 and 0x00.
 */
#include "tosser/core/settings.h"

namespace qir {

std::array<std::uint8_t, 4> flag_bits(const Flags& f) {
    auto bit = [](bool on, int n) { return static_cast<std::uint8_t>(on ? 1u << n : 0u); };
    std::array<std::uint8_t, 4> b{};
    b[0] = bit(true, 0) | bit(f.internotscanned, 1) | bit(!f.noseenbys, 2) |
           bit(!f.no_tg_tearorigin, 3) | bit(f.pvtechoasnet, 4) |
           bit(f.fastlogs, 7);
    // pcb_not_normal only sets a bit that is on already.
    b[1] = bit(f.debug, 0) | bit(!f.no_delete, 1) | bit(f.qwknotscanned, 2) |
           bit(f.no_badmail, 3) | bit(f.shut_up, 4) | bit(true, 5) | bit(f.no_dupemail, 6) |
           bit(!f.no_pcb_tearorigin, 7);
    // Bits that no term names, here 3 and 7, stay 0.
    b[2] = bit(!f.dont_use_real, 0) | bit(!f.fix_dupes_later, 1) | bit(!f.no_wc_tearorigin, 2) |
           bit(f.wc_dirty, 4) | bit(f.find_once, 5) |
           bit(!f.no_strip_junk, 6);
    b[3] = bit(f.use_xms, 0) | bit(f.diskbuftag, 2) | bit(f.diskbufecho, 3) |
           bit(f.fast_search, 4);
    return b;
}

}  // namespace qir
