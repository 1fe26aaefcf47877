#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dump.h"
#include "support/text.h"

namespace zalvex::dump {

void FileDump::addRecord(const std::string& key, const std::string& text, Json value) {
    lines.push_back(text);
    items.push_back(Item {key, text, value});
    doc["records"].push_back(std::move(value));
}

void FileDump::addField(const std::string& name, const std::string& text, Json value) {
    std::string line = name;
    if (line.size() < 14) line.resize(14, ' ');
    line += text;
    lines.push_back(line);
    items.push_back(Item {name, line, std::move(value)});
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "is a directory";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> findBeside(const std::string& path, const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (fs::is_regular_file(dir / name, ec)) return (dir / name).string();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (support::equalNoCase(it->path().filename().string(), name) && it->is_regular_file(ec))
            return it->path().string();
    }
    return std::nullopt;
}

std::string hex(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

std::string textShown(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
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
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::string jsonText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

namespace {

struct TypeEntry {
    FileType type;
    const char* name;
    const char* fileName;
};

constexpr TypeEntry kTypes[] = {
    {FileType::Setup, "setup", "SETUP.FD"},         {FileType::Echomail, "echomail", "ECHOMAIL.RV"},
    {FileType::Areas, "areas", "AREAFILE.FD"},      {FileType::Index, "index", "AREAFILE.FDX"},
    {FileType::Folders, "folders", "FOLDER.FD"},    {FileType::Config, "config", "CONFIG.RA"},
    {FileType::Messages, "messages", "MESSAGES.RA"}, {FileType::Rdx, "rdx", "MESSAGES.RDX"},
};

}  // namespace

const char* typeName(FileType type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.name;
    return "?";
}

std::optional<FileType> typeFromName(const std::string& name) {
    for (const auto& t : kTypes)
        if (name == t.name) return t.type;
    return std::nullopt;
}

std::optional<FileType> typeFromFileName(const std::string& path) {
    std::string base = std::filesystem::path(path).filename().string();
    for (const auto& t : kTypes)
        if (support::equalNoCase(base, t.fileName)) return t.type;
    return std::nullopt;
}

}  // namespace zalvex::dump
