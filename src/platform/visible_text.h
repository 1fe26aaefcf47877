// Text that came from outside the program (the mail system's files, which
// the tosser fills from mail other systems send; host paths) as it may be
// shown: every control character but the tab becomes one visible character,
// so no CR LF forges a line, no Ctrl-Z ends a DOS text and no escape
// sequence reaches a terminal. Bytes 128-255 are the code page's characters
// and stay.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace zalvex::platform {

inline constexpr char kControlShownAs = '?';

// Bytes 0-8, 10-31 and 127.
constexpr bool isShownAsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Replaces them in `text`; returns whether there were any. Most texts hold
// none: the first pass only asks whether one does (a loop the compiler makes
// sixteen bytes wide), and only a text that holds one is written.
inline bool replaceControls(char* text, std::size_t size) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < size; ++i) any |= isShownAsControl(static_cast<unsigned char>(text[i]));
    if (any == 0) return false;
    std::replace_if(
        text, text + size, [](char c) { return isShownAsControl(static_cast<unsigned char>(c)); }, kControlShownAs);
    return true;
}

inline std::string visibleText(std::string_view text) {
    std::string out(text);
    replaceControls(out.data(), out.size());
    return out;
}

}  // namespace zalvex::platform
