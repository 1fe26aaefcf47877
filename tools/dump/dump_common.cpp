/*
 * Collects the results of a dump, reads the files and turns values into text for the dumpers. A
 * FileDump gathers the same record in up to three forms: text lines, keyed items and a JSON
 * document. FileReader looks at a path before opening it, reads the file whole and reports failure
 * as an empty result with an error text. The text helpers turn CP437 bytes into UTF-8, and one
 * table links each file type with its short name and its usual file name.
 */
#include <cstdio>
#include <utility>

#include "dump.h"
#include "support/console.h"
#include "support/host_text.h"
#include "support/status.h"
#include "support/text.h"

namespace zalvex::dump {

void FileDump::addRecord(const std::string& key, const std::string& text, Json value) {
    addRecord(key, key, text, std::move(value));
}

void FileDump::addRecord(const std::string& key, const std::string& label, const std::string& text, Json value) {
    lines.push_back(text);
    // The value is copied here and moved on the next line, so this order must stay. The JSON list
    // is kept under "records", which the dumpers set to an empty array first so that a file
    // without records still shows one.
    items.push_back(Item {key, text, value, label});
    doc["records"].push_back(std::move(value));
}

void FileDump::addField(const std::string& name, const std::string& text, Json value) {
    std::string line = name;
    // Pads the name to a column of 14, so "zone" gets ten spaces; a longer name is not cut. The
    // value goes into the item and not into doc.
    if (line.size() < 14) line.resize(14, ' ');
    line += text;
    lines.push_back(line);
    items.push_back(Item {name, line, std::move(value), name});
}

std::optional<std::vector<std::uint8_t>> FileReader::read(const std::string& path, std::string& error) {
    // Looked at first, so that a FIFO is never waited for and a directory
    // is named as one.
    const platform::PathFacts facts = env_.inspect(path);
    using Kind = platform::PathFacts::Kind;
    if (facts.kind == Kind::Directory) {
        error = "is a directory";
        return std::nullopt;
    }
    // A path that does not exist is not caught here: it goes on to openUnlocked, whose status
    // supplies the error text.
    if (facts.kind == Kind::CharDevice || facts.kind == Kind::Other) {
        error = "is not a regular file";
        return std::nullopt;
    }
    auto opened = env_.openUnlocked(path);
    if (!opened) {
        const auto& status = opened.status();
        error = status.hostText().empty() ? support::errorText(status.dosError()) : status.hostText();
        return std::nullopt;
    }
    platform::File& file = **opened;
    auto size = file.seekEnd();
    if (!size) {
        error = size.status().hostText();
        return std::nullopt;
    }
    // Every offset in these formats is a signed 32-bit number, and DOS files
    // end below 2 GiB: a larger file is none of them.
    if (*size > support::kLargestDosFile) {
        error = "larger than any DOS file (" + std::to_string(*size) + " bytes)";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    auto start = file.seek(0);
    std::size_t got = 0;
    // A read may return less than was asked for, so it is repeated from the place reached. If the
    // seek failed the loop is skipped and the error is returned below.
    while (start && got < bytes.size()) {
        auto n = file.read(bytes.data() + got, bytes.size() - got);
        if (!n) {
            error = n.status().hostText().empty() ? support::errorText(n.status().dosError()) : n.status().hostText();
            return std::nullopt;
        }
        if (*n == 0) break;  // shorter now than when it was measured
        got += *n;
    }
    if (!start) {
        error = start.status().hostText();
        return std::nullopt;
    }
    (void)file.close();
    // Cuts off the zero bytes left when the file ended early, so callers see just what was read.
    bytes.resize(got);
    return bytes;
}

std::optional<std::string> FileReader::findBeside(const std::string& path, const std::string& name) {
    const auto slash = path.find_last_of("/\\");
    // The last slash of either kind ends the directory, so "C:\RA\MESSAGES.RA" with "CONFIG.RA"
    // gives "C:\RA\CONFIG.RA". Without a slash the name is used as it is.
    const std::string candidate = slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
    const platform::PathFacts facts = env_.inspect(candidate);
    if (facts.kind != platform::PathFacts::Kind::Regular) return std::nullopt;
    return facts.hostPath.empty() ? candidate : facts.hostPath;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemName(const std::string& path) {
    std::string base = baseName(path);
    const auto dot = base.rfind('.');
    // Removes the last extension only: "A.B.C" gives "A.B". A dot in first place is kept, so
    // ".RDX" does not become empty.
    if (dot != std::string::npos && dot != 0) base.resize(dot);
    return base;
}

std::string hex(std::uint32_t value, int digits) {
    char buf[16];
    // digits is a minimum width: 0x1F at four digits gives "0x001F", while 0x123 at two still
    // gives "0x123".
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

std::string textShown(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned; as signed chars those above 0x7F would be negative and pass
    // for control characters.
    for (unsigned char ch : text) {
        if (ch == '"') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else {
            support::appendCp437AsUtf8(out, ch);
        }
    }
    return out + "\"";
}

std::string addressText(const tosser::NetAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
           std::to_string(a.point);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        // Tests the text so far, not the position, so empty parts at the start add no separator.
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::string jsonText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) support::appendCp437AsUtf8(out, ch);
    return out;
}

namespace {

struct TypeEntry {
    FileType type;
    const char* name;
    const char* fileName;
};

// Serves all three lookups below, so a new file type needs a row here to be named or recognised.
constexpr TypeEntry kTypes[] = {
    {FileType::Setup, "setup", "SETUP.FD"},          {FileType::Echomail, "echomail", "ECHOMAIL.RV"},
    {FileType::Areas, "areas", "AREAFILE.FD"},       {FileType::Index, "index", "AREAFILE.FDX"},
    {FileType::Folders, "folders", "FOLDER.FD"},     {FileType::Config, "config", "CONFIG.RA"},
    {FileType::Messages, "messages", "MESSAGES.RA"}, {FileType::Rdx, "rdx", "MESSAGES.RDX"},
};

}  // namespace

const char* typeName(FileType type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.name;
    return "?";
}

std::optional<FileType> typeFromName(const std::string& name) {
    // The short name must match exactly, case included, while typeFromFileName ignores case and
    // directory but wants the whole file name.
    for (const auto& t : kTypes)
        if (name == t.name) return t.type;
    return std::nullopt;
}

std::optional<FileType> typeFromFileName(const std::string& path) {
    const std::string base = baseName(path);
    for (const auto& t : kTypes)
        if (support::equalNoCase(base, t.fileName)) return t.type;
    return std::nullopt;
}

}  // namespace zalvex::dump
