/*
 * Turns raw file bytes into DOS text: readPiece gathers what nextChar takes from a refilled
 * buffer, and ended_ makes Ctrl-Z, the end of the file and a failed read equally final.
 */
#include "support/text_file.h"

namespace zalvex::support {

int DosTextReader::nextChar() {
    for (;;) {
        if (ended_) return -1;
        if (pos_ == len_) {
            auto n = file_->read(buffer_, sizeof buffer_);
            if (!n || *n == 0) {
                ended_ = true;
                if (!n) failure_ = n.status();
                return -1;
            }
            pos_ = 0;
            len_ = *n;
        }
        char c = buffer_[pos_++];
        if (c == '\r') continue;
        if (c == 26) {
            ended_ = true;
            return -1;
        }
        // Unsigned, so that byte 0xFF comes back as 255 and not as -1, the end.
        return static_cast<unsigned char>(c);
    }
}

std::optional<std::string> DosTextReader::readPiece(std::size_t maxChars) {
    std::string piece;
    while (piece.size() < maxChars) {
        int c = nextChar();
        if (c < 0) break;
        piece += static_cast<char>(c);
        if (c == '\n') break;
    }
    // A maxChars of 0 also ends here, without reading.
    if (piece.empty()) return std::nullopt;
    return piece;
}

}  // namespace zalvex::support
