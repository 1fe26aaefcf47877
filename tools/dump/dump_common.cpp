/*
 * Supplies what the dumpers share: mapping an input file read-only, finding its companion file,
 * turning raw bytes into readable text, and telling a file's type from a name. mapFile returns a
 * MappedFile that owns its view, so a span taken from it is valid only while that object lives.
 * The Windows and POSIX versions keep one contract: no value and an error text on failure, and an
 * object without a mapping for an empty file. Text from the files is read as code page 437,
 * through textShown for printed lines and jsonText for the document.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "dump.h"
#include "support/text.h"

namespace zalvex::dump {

// Keeps the three outputs in step. The item gets a copy first, because the last line moves the
// value into the document. The dumpers set "records" to an empty array beforehand, so a file
// without records still has the list.
void FileDump::addRecord(const std::string& key, const std::string& text, Json value) {
    lines.push_back(text);
    items.push_back(Item {key, text, value});
    doc["records"].push_back(std::move(value));
}

// Pads the name to 14 columns so that the values line up; a longer name is not cut, and its text
// follows directly. Unlike addRecord this leaves the document alone, so the caller must fill it.
void FileDump::addField(const std::string& name, const std::string& text, Json value) {
    std::string line = name;
    if (line.size() < 14) line.resize(14, ' ');
    line += text;
    lines.push_back(line);
    items.push_back(Item {name, line, std::move(value)});
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Moving an object onto itself must do nothing, or it would release the very mapping it is to
    // keep.
    if (this != &other) {
        this->~MappedFile();
        // The source is left empty, so its destructor has nothing to unmap and the view has one
        // owner.
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

// Only a real mapping is released. Empty files and moved-from objects have mapped_ false.
MappedFile::~MappedFile() {
#ifdef _WIN32
    if (mapped_) ::UnmapViewOfFile(data_);
#else
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

#ifdef _WIN32
namespace {

std::string windowsError(DWORD err) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it must be given back with LocalFree.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, err, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? std::string(text, n) : "Windows error " + std::to_string(err);
    if (text != nullptr) ::LocalFree(text);
    // System messages end with a line break, which would split the line the message is put into.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

std::optional<MappedFile> mapFile(const std::string& path, std::string& error) {
    // A directory cannot be opened as a file at all: say what it is.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "is a directory";
        return std::nullopt;
    }
    // All three share modes are given, so the file can be opened while another program has it open
    // for writing.
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = windowsError(::GetLastError());
        return std::nullopt;
    }
    LARGE_INTEGER size {};
    // Keeps out pipes and devices such as the console, which have no fixed size to map.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
        error = "is not a regular file";
        ::CloseHandle(h);
        return std::nullopt;
    }
    // Every offset in these formats is a signed 32-bit number, and DOS files
    // end below 2 GiB: a larger file is none of them.
    if (size.QuadPart > 0x7FFFFFFF) {
        error = "larger than any DOS file (" + std::to_string(size.QuadPart) + " bytes)";
        ::CloseHandle(h);
        return std::nullopt;
    }
    MappedFile file;
    file.size_ = static_cast<std::size_t>(size.QuadPart);
    // Windows refuses to map an empty file, so that case skips the mapping and succeeds with a
    // null pointer and size 0.
    if (file.size_ > 0) {
        HANDLE mapping = ::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void* p = mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        // The error is read before CloseHandle, which could replace it.
        if (p == nullptr) error = windowsError(::GetLastError());
        // The view keeps the mapping alive, so both handles can be closed at once.
        if (mapping != nullptr) ::CloseHandle(mapping);
        if (p == nullptr) {
            ::CloseHandle(h);
            return std::nullopt;
        }
        file.data_ = static_cast<const std::uint8_t*>(p);
        file.mapped_ = true;
    }
    ::CloseHandle(h);
    return file;
}
#else
std::optional<MappedFile> mapFile(const std::string& path, std::string& error) {
    // Opened without waiting (a FIFO would block), then looked at.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The text is taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    // Every offset in these formats is a signed 32-bit number, and DOS files
    // end below 2 GiB: a larger file is none of them.
    if (st.st_size > 0x7FFFFFFF) {
        error = "larger than any DOS file (" + std::to_string(st.st_size) + " bytes)";
        ::close(fd);
        return std::nullopt;
    }
    MappedFile file;
    file.size_ = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file is returned without a mapping.
    if (file.size_ > 0) {
        void* p = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        // mmap reports failure with MAP_FAILED, which is not a null pointer.
        if (p == MAP_FAILED) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        file.data_ = static_cast<const std::uint8_t*>(p);
        // The mapping outlasts the descriptor, which is closed next.
        file.mapped_ = true;
    }
    ::close(fd);
    return file;
}
#endif

// Tries the exact name, then any case, for DOS files kept on a case-sensitive system. If several
// names differ only in case, the first in directory order wins. A directory that can't be read
// gives no result instead of an exception.
std::optional<std::string> findBeside(const std::string& path, const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(path).parent_path();
    // A bare file name has no parent path, and an empty path can't be listed.
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (fs::is_regular_file(dir / name, ec)) return (dir / name).string();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (support::equalNoCase(it->path().filename().string(), name) && it->is_regular_file(ec))
            return it->path().string();
    }
    return std::nullopt;
}

namespace {

// Code page 437, bytes 0x80 to 0xFF, as Unicode code points.
// clang-format off
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

void appendUtf8(std::string& out, std::uint32_t cp) {
    // Three lengths are enough, as the table has no code point above 0xFFFF. Byte 0x82 becomes
    // U+00E9 and is written as C3 A9; byte 0xB0 becomes U+2591 and is written as E2 96 91.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// The digits are a minimum: 0x1F with 4 digits gives 0x001F, and a larger value is not cut.
std::string hex(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

// Gives a quoted string that stays on one line: control bytes appear as \x1B and the like, and
// bytes from 0x80 up as the characters DOS showed.
std::string textShown(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else if (ch > 0x7F) {
            appendUtf8(out, kCp437High[ch - 0x80]);
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// The point is always written, even when it is 0, so all addresses have the same four parts:
// 1:2/3.0.
std::string addressText(const tosser::NetAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
           std::to_string(a.point);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        // The test looks at the result so far, so empty parts at the start get no separator.
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// Converts like textShown but adds no quotes or escapes, so control bytes pass through unchanged.
std::string jsonText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) appendUtf8(out, ch < 0x80 ? ch : kCp437High[ch - 0x80]);
    return out;
}

namespace {

struct TypeEntry {
    FileType type;
    const char* name;
    const char* fileName;
};

// The one table behind the three lookups below. A type without a row would be shown as "?" and
// could not be chosen by name.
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

// The name must match exactly, in lower case as in the table.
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
