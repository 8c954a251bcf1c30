#pragma once
// The 80 x 25 text screen of a PC, kept in memory (character and attribute per cell, code
// page 437) with the console services of a DOS C library: windows, text attribute,
// cursor, cputs. All drawing goes here; tests read the cells back. When the screen is
// attached to a terminal, changes are shown there with ANSI colours on the alternate
// screen, which also stands in for saving and restoring the user's screen.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class TextScreen {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;
    static constexpr std::size_t kBytes = kCols * kRows * 2;  // the 4000 bytes of screen memory

    struct Cell {
        unsigned char ch = ' ';
        std::uint8_t attr = 7;
    };
    using Memory = std::array<std::uint8_t, kBytes>;

    // A screen that is shown nowhere (tests, cron runs).
    TextScreen();
    // A screen shown on `out` when it is a terminal; otherwise like the default.
    static TextScreen for_stdout();
    ~TextScreen();
    TextScreen(TextScreen&&) noexcept;
    TextScreen& operator=(TextScreen&&) = delete;
    TextScreen(const TextScreen&) = delete;

    bool on_terminal() const { return terminal_ != nullptr; }

    // Console services; coordinates are 1-based. window() and gotoxy() ignore bad values,
    // as the DOS services do.
    void window(int left, int top, int right, int bottom);
    struct Window {
        int left, top, right, bottom;
    };
    // The current window, so a caller that draws elsewhere can put it back.
    Window current_window() const { return {wl_, wt_, wr_, wb_}; }
    void textattr(std::uint8_t attr) { attr_ = attr; }
    std::uint8_t attr() const { return attr_; }
    void gotoxy(int x, int y);  // relative to the window
    int wherex() const { return cx_; }
    int wherey() const { return cy_; }
    // Writes at the cursor: '\r' to column 1, '\n' one row down (no CR), '\a' bell,
    // '\b' one column back; wraps at the window's right edge and scrolls at its bottom.
    void cputs(std::string_view s);
    void putch(char c);
    void clrscr();  // clears the window in the current attribute, cursor to 1,1
    void clreol();  // clears from the cursor to the window's right edge

    // Direct screen memory: absolute position, no cursor movement.
    void poke(int col, int row, unsigned char ch, std::uint8_t attr);
    // The characters of `text` from (col, row) on, cut at the right edge.
    void poke_text(int col, int row, std::string_view text, std::uint8_t attr);

    // While one is alive, changes are kept back from the terminal and shown together when
    // the last one goes (a whole frame or panel is one update, not hundreds).
    class Batch {
    public:
        explicit Batch(TextScreen& s) : s_(s) { ++s_.batch_depth_; }
        ~Batch() {
            if (--s_.batch_depth_ == 0) s_.present();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TextScreen& s_;
    };
    Cell cell(int col, int row) const;
    // Characters of one row from column `from` to `to`, inclusive.
    std::string row_text(int row, int from = 1, int to = kCols) const;

    Memory save() const;
    void restore(const Memory& m);

    // Cursor shape: hidden while the tosser runs, restored at the end.
    void hide_cursor();
    void show_cursor();
    int bells() const { return bells_; }

    // Leaves the terminal as the program found it (main screen, cursor shown).
    void release_terminal();

private:
    explicit TextScreen(std::FILE* terminal);
    void newline();
    void scroll_up();
    void present();

    std::array<Cell, kCols * kRows> cells_{};
    std::array<Cell, kCols * kRows> shown_{};
    int wl_ = 1, wt_ = 1, wr_ = kCols, wb_ = kRows;
    int cx_ = 1, cy_ = 1;
    std::uint8_t attr_ = 7;
    int bells_ = 0;
    bool cursor_hidden_ = false;
    std::FILE* terminal_ = nullptr;
    bool first_present_ = true;
    int batch_depth_ = 0;
};

// The Unicode code point shown for a code page 437 character.
char32_t cp437_to_unicode(unsigned char c);
// The same as UTF-8.
std::string cp437_to_utf8(unsigned char c);

}  // namespace platform
