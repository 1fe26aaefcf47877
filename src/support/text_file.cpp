/*
 * Turns buffered raw reads into text pieces one character at a time; once the end, a Ctrl-Z or a
 * failed read is met, the ended flag stays set and the file is not read again.
 */
#include "support/text_file.h"

namespace zalvex::support {

int DosTextReader::nextChar() {
    while (!ended_) {
        if (pos_ == len_) {
            auto n = file_->read(buffer_, sizeof buffer_);
            if (!n) failure_ = n.status();
            ended_ = !n || *n == 0;
            pos_ = 0;
            len_ = n ? *n : 0;
            continue;
        }
        const char c = buffer_[pos_++];
        if (c == 26) {
            ended_ = true;
        } else if (c != '\r') {
            return static_cast<unsigned char>(c);
        }
    }
    return -1;
}

std::optional<std::string> DosTextReader::readPiece(std::size_t maxChars) {
    std::string piece;
    while (piece.size() < maxChars) {
        int c = nextChar();
        if (c < 0) break;
        piece += static_cast<char>(c);
        if (c == '\n') break;
    }
    // Text gathered before the end is still returned; the next call gives nothing.
    if (piece.empty()) return std::nullopt;
    return piece;
}

}  // namespace zalvex::support
