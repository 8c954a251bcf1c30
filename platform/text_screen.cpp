/*
 * Keeps an 80 by 25 grid of characters and attributes in memory and mirrors it to a terminal when
 * one is attached. Drawing calls change cells_; present() compares it with shown_, what the
 * terminal was last sent, and writes the differences as ANSI sequences. Without a terminal, or
 * while a Batch is open, present() returns at once and just the cells change. Attaching switches
 * to the alternate screen and hooks four signals; release_terminal(), which the destructor also
 * runs, brings the main screen back and removes the hooks.
 */
#include "platform/text_screen.h"

#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace platform {
namespace {

// Indexed by the character byte. No entry is a control code, so a cell holding byte 7 or 27 is
// drawn as a glyph and does not act on the terminal.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// DOS colour numbers to ANSI colour numbers.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

char32_t cp437_to_unicode(unsigned char c) { return kCp437[c]; }

// Three bytes are enough because no table entry exceeds 0xFFFF. Byte 0xB0 maps to 0x2591, which
// becomes E2 96 91.
std::string cp437_to_utf8(unsigned char c) {
    char32_t u = kCp437[c];
    std::string s;
    if (u < 0x80) {
        s.push_back(char(u));
    } else if (u < 0x800) {
        s.push_back(char(0xC0 | (u >> 6)));
        s.push_back(char(0x80 | (u & 0x3F)));
    } else {
        s.push_back(char(0xE0 | (u >> 12)));
        s.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        s.push_back(char(0x80 | (u & 0x3F)));
    }
    return s;
}

TextScreen::TextScreen() = default;

namespace {

constexpr char kLeaveTerminal[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Global because a signal handler receives little more than the signal number; -1 while no screen
// holds a terminal.
int g_terminal_fd = -1;  // the terminal to give back when a signal ends the program

// Interrupted (Ctrl-C, a hang-up, a kill from cron): give the user's screen and cursor
// back, then end as the signal would have.
void leave_terminal_on_signal(int sig) {
    // Calls write() because stdio is not async-signal-safe. The byte left out is the terminating
    // NUL.
    if (g_terminal_fd >= 0) (void)!::write(g_terminal_fd, kLeaveTerminal, sizeof kLeaveTerminal - 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

TextScreen::TextScreen(std::FILE* terminal) : terminal_(terminal) {
    for (auto& c : shown_) c.attr = 0xFF;  // force the first full draw
    g_terminal_fd = ::fileno(terminal_);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (std::signal(sig, leave_terminal_on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
    std::fputs("\x1b[?1049h\x1b[H\x1b[2J", terminal_);
    std::fflush(terminal_);
}

TextScreen TextScreen::for_stdout() {
    if (stdout_is_terminal()) return TextScreen(stdout);
    return TextScreen();
}

// The source gives up the terminal, so its destructor sends nothing. A Batch keeps referring to
// the old object and batch_depth_ is not carried over, so do not move a screen while a Batch is
// alive.
TextScreen::TextScreen(TextScreen&& o) noexcept
    : cells_(o.cells_), shown_(o.shown_), wl_(o.wl_), wt_(o.wt_), wr_(o.wr_), wb_(o.wb_),
      cx_(o.cx_), cy_(o.cy_), attr_(o.attr_), bells_(o.bells_), cursor_hidden_(o.cursor_hidden_),
      terminal_(o.terminal_), first_present_(o.first_present_) {
    o.terminal_ = nullptr;
}

TextScreen::~TextScreen() { release_terminal(); }

void TextScreen::release_terminal() {
    // Makes the destructor do nothing after an explicit release. Later drawing still changes the
    // cells.
    if (!terminal_) return;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (std::signal(sig, SIG_DFL) == SIG_IGN) std::signal(sig, SIG_IGN);
    g_terminal_fd = -1;
    std::fputs(kLeaveTerminal, terminal_);
    std::fflush(terminal_);
    terminal_ = nullptr;
}

// The checks keep 1 <= left <= right <= 80, and the rows likewise within 25; the index arithmetic
// of the drawing methods relies on it.
void TextScreen::window(int l, int t, int r, int b) {
    if (l < 1 || t < 1 || r > kCols || b > kRows || l > r || t > b) return;
    wl_ = l; wt_ = t; wr_ = r; wb_ = b;
    cx_ = 1; cy_ = 1;
}

void TextScreen::gotoxy(int x, int y) {
    if (x < 1 || y < 1 || x > wr_ - wl_ + 1 || y > wb_ - wt_ + 1) return;
    cx_ = x; cy_ = y;
}

void TextScreen::scroll_up() {
    // Row by row: a run that logs thousands of lines scrolls as often.
    const int width = wr_ - wl_ + 1;
    if (width <= 0) return;
    // Rows are 1-based and cell indexes 0-based, so row * kCols is the start of the row below: for
    // row 1, cells from 80 on move to 0 on. Going downwards reads each row before it is
    // overwritten. A one-row window skips the loop and is just blanked.
    for (int row = wt_; row < wb_; ++row) {
        const auto from = cells_.begin() + row * kCols + wl_ - 1;
        std::copy(from, from + width, from - kCols);
    }
    const auto last = cells_.begin() + (wb_ - 1) * kCols + wl_ - 1;
    std::fill(last, last + width, Cell{' ', attr_});
}

void TextScreen::newline() {
    if (cy_ < wb_ - wt_ + 1) ++cy_;
    else scroll_up();
}

// Does not present: cputs() does that once for its whole string, and a lone putch() shows with the
// next call that presents.
void TextScreen::putch(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
        case '\r': cx_ = 1; break;
        case '\n': newline(); break;
        case '\a':
            ++bells_;
            if (terminal_) std::fputc('\a', terminal_);
            break;
        case '\b': if (cx_ > 1) --cx_; break;
        default:
            // Window and cursor are both 1-based, hence the 2s: with the window at column 10, row
            // 5 and the cursor at 3,2 the index is 5 * 80 + 11 = 411, column 12 of row 6.
            cells_[(wt_ + cy_ - 2) * kCols + wl_ + cx_ - 2] = {c, attr_};
            // The wrap comes as soon as the last column is filled, so a character in the window's
            // bottom right cell scrolls it at once.
            if (++cx_ > wr_ - wl_ + 1) { cx_ = 1; newline(); }
    }
}

void TextScreen::cputs(std::string_view s) {
    for (char c : s) putch(c);
    present();
}

void TextScreen::clrscr() {
    for (int row = wt_; row <= wb_; ++row)
        for (int col = wl_; col <= wr_; ++col) cells_[(row - 1) * kCols + col - 1] = {' ', attr_};
    cx_ = cy_ = 1;
    present();
}

void TextScreen::clreol() {
    int row = wt_ + cy_ - 1;
    for (int col = wl_ + cx_ - 1; col <= wr_; ++col) cells_[(row - 1) * kCols + col - 1] = {' ', attr_};
    present();
}

void TextScreen::poke(int col, int row, unsigned char ch, std::uint8_t attr) {
    if (col < 1 || row < 1 || col > kCols || row > kRows) return;
    cells_[(row - 1) * kCols + col - 1] = {ch, attr};
    present();
}

void TextScreen::poke_text(int col, int row, std::string_view text, std::uint8_t attr) {
    if (row < 1 || row > kRows) return;
    // Columns left of 1 are passed over: "ABCD" at column -1 shows C in column 1. Control bytes
    // are stored as characters.
    for (unsigned char c : text) {
        if (col > kCols) break;
        if (col >= 1) cells_[(row - 1) * kCols + col - 1] = {c, attr};
        ++col;
    }
    present();
}

TextScreen::Cell TextScreen::cell(int col, int row) const {
    if (col < 1 || row < 1 || col > kCols || row > kRows) return {};
    return cells_[(row - 1) * kCols + col - 1];
}

// Columns are clipped to the screen, but a row out of range gives spaces, because cell() returns a
// blank there.
std::string TextScreen::row_text(int row, int from, int to) const {
    std::string s;
    for (int col = std::max(from, 1); col <= std::min(to, kCols); ++col) s.push_back(char(cell(col, row).ch));
    return s;
}

// Character first, then attribute: column 3 of row 2 is cell 82, bytes 164 and 165. Cursor, window
// and current attribute are not included.
TextScreen::Memory TextScreen::save() const {
    Memory m{};
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        m[2 * i] = cells_[i].ch;
        m[2 * i + 1] = cells_[i].attr;
    }
    return m;
}

void TextScreen::restore(const Memory& m) {
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] = {m[2 * i], m[2 * i + 1]};
    present();
}

void TextScreen::hide_cursor() {
    cursor_hidden_ = true;
    if (terminal_) { std::fputs("\x1b[?25l", terminal_); std::fflush(terminal_); }
}

void TextScreen::show_cursor() {
    cursor_hidden_ = false;
    if (terminal_) { std::fputs("\x1b[?25h", terminal_); std::fflush(terminal_); }
}

void TextScreen::present() {
    if (!terminal_ || batch_depth_ > 0) return;
    std::string out;
    // The terminal's colour and cursor are taken as unknown at the start of a call, so -1 makes
    // the first cell sent carry both.
    int last_attr = -1, at_row = -1, at_col = -1;
    for (int row = 1; row <= kRows; ++row) {
        for (int col = 1; col <= kCols; ++col) {
            const Cell& c = cells_[(row - 1) * kCols + col - 1];
            Cell& s = shown_[(row - 1) * kCols + col - 1];
            if (!first_present_ && c.ch == s.ch && c.attr == s.attr) continue;
            // The last cell would scroll a real terminal; leave it alone.
            if (row == kRows && col == kCols) { s = c; continue; }
            // Printing moves the terminal's cursor one to the right, so a neighbour needs no move.
            // After column 80 at_col is 81, which matches nothing, and the next row gets its own
            // move.
            if (row != at_row || col != at_col) out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
            if (c.attr != last_attr) {
                // DOS and ANSI numbers have the red and blue bits swapped, which kAnsi corrects:
                // 0x1F, bright white on blue, gives 0;97;44.
                int fg = c.attr & 7, bright = c.attr & 8, bg = (c.attr >> 4) & 7;
                out += "\x1b[0;" + std::to_string((bright ? 90 : 30) + kAnsi[fg]) + ";" +
                       std::to_string(40 + kAnsi[bg]) + "m";
                last_attr = c.attr;
            }
            out += cp437_to_utf8(c.ch);
            s = c;
            at_row = row;
            at_col = col + 1;
        }
    }
    first_present_ = false;
    if (!out.empty()) {
        std::fputs(out.c_str(), terminal_);
        std::fflush(terminal_);
    }
}

}  // namespace platform
