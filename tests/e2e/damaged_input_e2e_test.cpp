// Whole runs on damaged input files: every file the program reads is damaged
// in turn (bytes overwritten, bits flipped, cut short, emptied, extended, and
// the index's block headers and entries broken on purpose). Each run must end
// normally, with exit code 0 or 255, and a run that fails says why; no
// temporary file is ever left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "kit/bbs_files.h"
#include "kit/e2e_helpers.h"
#include "kit/folder_files.h"
#include "kit/mail_tree.h"

namespace zalvex {
namespace {

using kit::AreaFields;
using kit::boardArea;
using kit::dirArea;
using kit::kBanner;
using Bytes = std::string;

// The input files of the tree, each with its host path and valid bytes.
struct InputFile {
    std::string name;
    std::string path;
    Bytes bytes;
};

// A mail system with FrontDoor, RemoteAccess and one area list: a three-level
// index over board, directory and pass-through areas, folders and message
// areas to update, keep and remove, and a header for the list.
class DamageTree {
public:
    DamageTree() {
        tree.setup.addresses[3] = {2, 280, 99, 0};
        tree.env["RA"] = "C:\\RA";
        tree.dir.makeDir("c/RA");
        tree.databaseOptions.entriesPerBlock = 3;
        tree.databaseOptions.order = kit::StorageOrder::Shuffled;
        for (int i = 1; i <= 8; ++i) {
            std::string n = std::to_string(i);
            AreaFields a = boardArea("ECHO0" + n, static_cast<std::uint8_t>(i), "Echo area " + n, i % 2 ? 'A' : 'B');
            if (i % 3 != 0) a.links = {{2, 280, static_cast<std::uint16_t>(10 + i), 0}, {1, 100, 7, 1}};
            a.origin = static_cast<std::uint8_t>(i % 3);
            a.aka = static_cast<std::uint16_t>(i % 4);
            a.maxMsgs = static_cast<std::uint16_t>(100 * i);
            a.maxDays = static_cast<std::uint8_t>(7 * i);
            tree.areas.push_back(a);
        }
        for (int i = 1; i <= 5; ++i) {
            std::string n = std::to_string(i);
            tree.areas.push_back(dirArea("DIR" + n, "C:\\MSGS\\DIR" + n + "\\", "Directory " + n, 'C'));
        }
        for (int i = 1; i <= 4; ++i) {
            AreaFields p;
            p.name = "PASS" + std::to_string(i);
            p.flags = 4;
            p.comment = "Passing " + std::to_string(i);
            p.group = 'D';
            p.links = {{2, 280, 50, 0}};
            tree.areas.push_back(p);
        }
        tree.config = kit::dosText(
            "KEEP 9\n"
            "KEEP C:\\KEPT\n"
            "GROUPNAME A Fido areas\n"
            "GROUPNAME B Other nets\n"
            "[FrontDoor]\n"
            "SORT TITLE\n"
            "ORDER ECHO03\n"
            "DEFAULT ECHOINFO EXPORT\n"
            "GROUP B PRIVATE\n"
            "AREA ECHO02 READONLY\n"
            "[RemoteAccess]\n"
            "DEFAULT READ:10 WRITE:20,A1 SYSOP:100\n"
            "GROUP A GROUP:1 AGE:18 COMBINED\n"
            "AREA ECHO04 NOREPLY\n"
            "[TAGlist]\n"
            "FIRSTLINE Areas of 2:280/1\n"
            "HEADER HEAD.TXT\n"
            "FORMAT #N #t20#c #e\n"
            "SORT NAME\n"
            "PASSTHRU\n"
            "POINTINFO\n"
            "ORDER ECHO05\n");

        kit::BbsConfigFields bbs;
        bbs.addresses[0] = {1, 100, 5, 0};
        bbs.addresses[1] = {2, 280, 1, 0};
        bbs.addresses[2] = {2, 280, 2, 0};
        // Boards 1 to 8 are the tosser's, board 9 is kept, board 10 goes.
        std::vector<kit::MessageArea> messages = {kit::patternedArea("OLD ONE", 11), kit::patternedArea("", 51),
                                                  kit::patternedArea("OLD THREE", 41), kit::patternedArea("", 60),
                                                  kit::patternedArea("OLD FIVE", 70)};
        for (int i = 0; i < 3; ++i) messages.push_back(kit::patternedArea("", static_cast<std::uint8_t>(80 + i)));
        messages.push_back(kit::patternedArea("KEPT NINE", 23));
        messages.push_back(kit::patternedArea("GONE", 29));
        messages.push_back(kit::patternedArea("", 31));

        const std::string folders =
            kit::folderFile({kit::boardFolder(1, "Old title one", kit::folder::EchoInfo),
                             kit::boardFolder(9, "Kept nine"), kit::directoryFolder("C:\\MSGS\\DIR2\\", "Old dir two"),
                             kit::boardFolder(150, "Orphan board"), kit::directoryFolder("C:\\KEPT\\", "Kept dir"),
                             kit::directoryFolder("C:\\GONE\\", "Orphan dir")});

        std::vector<tosser::AreaRecord> records;
        for (const auto& a : tree.areas) records.push_back(kit::makeArea(a));
        db = kit::buildAreaDatabase(records, tree.databaseOptions);

        const auto& s = kit::toString;
        inputs = {
            {"SETUP.FD", tree.c("FD\\SETUP.FD"), s(kit::buildMailerSetup(tree.setup))},
            {"ECHOMAIL.RV", tree.c("FD\\ECHOMAIL.RV"), s(kit::buildEchomailConfig(tree.echomail))},
            {"AREAFILE.FD", tree.c("FD\\AREAFILE.FD"), s(db.data)},
            {"AREAFILE.FDX", tree.c("FD\\AREAFILE.FDX"), s(db.index)},
            {"FOLDER.FD", tree.c("FD\\FOLDER.FD"), folders},
            {"CONFIG.RA", tree.c("RA\\CONFIG.RA"), s(kit::buildBbsConfig(bbs))},
            {"MESSAGES.RA", tree.c("RA\\MESSAGES.RA"), kit::messageAreaFile(messages, "TAIL")},
            {"ZALVEX.CFG", tree.workDir() + "/ZALVEX.CFG", tree.config},
            {"HEAD.TXT", tree.workDir() + "/HEAD.TXT", kit::dosText("The areas of this system\n\tand some more\n")},
        };
    }

    const InputFile& input(const std::string& name) const {
        for (const auto& f : inputs)
            if (f.name == name) return f;
        throw std::runtime_error("no input " + name);
    }

    // Writes every input afresh, `damaged` in place of the named one, and runs.
    kit::RunResult runWith(const std::string& name, const Bytes& damaged) const {
        for (const auto& f : inputs) kit::writeFile(f.path, f.name == name ? damaged : f.bytes);
        std::remove(tree.c("UTIL\\ZALVEX.TAG0").c_str());
        return tree.runAsIs();  // kit::run limits the child's CPU time
    }

    kit::MailTree tree;
    kit::AreaDatabaseBytes db;
    std::vector<InputFile> inputs;
};

// Every directory the program writes to holds no temporary file.
std::vector<std::string> leftTemps(const DamageTree& t) {
    std::vector<std::string> found;
    for (const char* dir : {"c/FD", "c/RA", "c/UTIL", "work"})
        for (const auto& name : t.tree.dir.list(dir))
            if (name.find(".zalvex-") != std::string::npos) found.push_back(std::string(dir) + "/" + name);
    return found;
}

// The last line of a console text, without its CR LF and bell.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\a')) text.pop_back();
    auto cut = text.find_last_of('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// A message a person can read: words, and not one of the lines a run shows
// on its way (an area added or removed, a warning, the statistics).
bool readableMessage(const std::string& line) {
    for (const char* progress : {"FD  : ", "RA  : ", "TAG", "WARNING: "})
        if (line.starts_with(progress)) return false;
    int letters = 0;
    for (unsigned char c : line)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ++letters;
    return letters >= 3;
}

// Checks one run; returns its exit code (-1 when the checks failed).
int checkRun(const DamageTree& t, const kit::RunResult& r, const std::string& what) {
    SCOPED_TRACE(what);
    bool ok = true;
    auto fail = [&](const std::string& why) {
        ADD_FAILURE() << why << "\n--- out ---\n" << r.out << "\n--- err ---\n" << r.err;
        ok = false;
    };
    // A child killed by a signal shows as 128 + its number.
    if (r.exitCode > 128 && r.exitCode < 128 + 65)
        fail("killed by signal " + std::to_string(r.exitCode - 128));
    else if (r.exitCode != 0 && r.exitCode != 255)
        fail("exit code " + std::to_string(r.exitCode));
    // Standard error holds only the host's lines: files that could not be
    // opened or made, and the hints beside warnings and failures.
    for (std::size_t at = 0; at < r.err.size();) {
        std::size_t end = r.err.find('\n', at);
        if (end == std::string::npos || r.err.compare(at, 8, "zalvex: ") != 0) {
            fail("other text on stderr");
            break;
        }
        at = end + 1;
    }
    if (r.out.compare(0, kBanner.size(), kBanner) != 0) fail("no banner");
    const std::string tail = r.out.size() > kBanner.size() ? r.out.substr(kBanner.size()) : std::string();
    if (r.exitCode == 0 && !tail.ends_with(kit::kEnd)) fail("exit 0 without the end line");
    if (r.exitCode == 255 && !readableMessage(lastLine(tail))) fail("exit 255 without a clear message");
    if (auto temps = leftTemps(t); !temps.empty()) fail("temporary file left: " + temps.front());
    return ok ? r.exitCode : -1;
}

// Rounds of damage per file; sanitizer builds run each child many times
// slower, so they take fewer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRoundScale = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRoundScale = 2;
#else
constexpr int kRoundScale = 1;
#endif
#else
constexpr int kRoundScale = 1;
#endif

// Runs of one file, counted by their exit codes.
struct Tally {
    int runs = 0, ended = 0, refused = 0;
    void add(int code) {
        ++runs;
        if (code == 0) ++ended;
        if (code == 255) ++refused;
    }
};

// The generic kinds of damage, `rounds` of each, from a fixed seed per file.
Tally damageFile(const DamageTree& t, const std::string& name, int rounds, std::uint32_t seed) {
    const Bytes valid = t.input(name).bytes;
    const bool text = name == "ZALVEX.CFG" || name == "HEAD.TXT";
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return n == 0 ? std::size_t {0} : static_cast<std::size_t>(rng() % n); };
    auto byte = [&]() { return static_cast<char>(rng() & 0xFF); };
    std::vector<std::pair<std::string, Bytes>> variants;
    variants.emplace_back("zero length", Bytes());
    for (int i = 0; i < rounds; ++i) {
        Bytes b = valid;
        int count = 1 + static_cast<int>(below(8));
        for (int k = 0; k < count && !b.empty(); ++k) b[below(b.size())] = byte();
        variants.emplace_back("overwrite " + std::to_string(i), b);

        b = valid;
        count = 1 + static_cast<int>(below(4));
        for (int k = 0; k < count && !b.empty(); ++k) b[below(b.size())] ^= static_cast<char>(1 << below(8));
        variants.emplace_back("bit flip " + std::to_string(i), b);

        variants.emplace_back("truncate " + std::to_string(i), valid.substr(0, below(valid.size())));

        // A run of bytes smeared over fields and their terminating NULs.
        b = valid;
        const std::size_t from = below(b.size());
        const std::size_t length = std::min(b.size() - from, 16 + below(240));
        const bool ones = i % 2 == 0;
        for (std::size_t k = from; k < from + length; ++k) b[k] = ones ? '\xFF' : byte();
        variants.emplace_back("smear " + std::to_string(i), b);

        if (text) {
            // Characters that mean something in a configuration or template.
            static constexpr char kMeaningful[] = "#tTrRnNcCeEpPgGdDbB0123456789:,!;=%[] \t\r\n\x1a";
            b = valid;
            count = 1 + static_cast<int>(below(6));
            for (int k = 0; k < count; ++k) b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)),
                                                     kMeaningful[below(sizeof kMeaningful - 1)]);
            variants.emplace_back("insert " + std::to_string(i), b);
        }

        b = valid;
        std::size_t extra = 1 + below(i % 2 ? 40 : 3000);
        for (std::size_t k = 0; k < extra; ++k) b += byte();
        variants.emplace_back("extend " + std::to_string(i), b);
    }
    if (name == "SETUP.FD") {
        // Damage the checksums do not catch: fields of any value, resealed.
        const std::size_t plain = variants.size();
        for (std::size_t v = 1; v < plain; ++v) {
            if (variants[v].first.starts_with("truncate") || variants[v].first.starts_with("extend")) continue;
            auto image = kit::toBytes(variants[v].second);
            kit::resealMailerSetup(image);
            variants.emplace_back(variants[v].first + " resealed", kit::toString(image));
        }
    }
    Tally tally;
    for (const auto& [what, bytes] : variants) tally.add(checkRun(t, t.runWith(name, bytes), name + ": " + what));
    return tally;
}

TEST(DamagedInputE2E, ValidTreeEndsOk) {
    DamageTree t;
    auto r = t.runWith("", {});
    ASSERT_EQ(checkRun(t, r, "valid"), 0) << r.out;
    EXPECT_NE(r.out.find("FD  : Removed Orphan board\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RA  : Removed GONE\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TAG0:  17 areas written"), std::string::npos) << r.out;
    EXPECT_EQ(t.db.levels, 3);
}

// One test per file, so a failing file shows by name.
class DamagedFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedFile, EveryDamageEndsWithExitCodeAndMessageNeverACrash) {
    DamageTree t;
    const std::string name = GetParam();
    std::uint32_t seed = 20240611;
    for (char c : name) seed = seed * 31 + static_cast<unsigned char>(c);
    Tally tally = damageFile(t, name, 6 / kRoundScale, seed);
    EXPECT_EQ(tally.runs, tally.ended + tally.refused);
    RecordProperty("runs", tally.runs);
}

INSTANTIATE_TEST_SUITE_P(DamagedInputE2E, DamagedFile,
                         ::testing::Values("SETUP.FD", "ECHOMAIL.RV", "AREAFILE.FD", "AREAFILE.FDX", "FOLDER.FD",
                                           "CONFIG.RA", "MESSAGES.RA", "ZALVEX.CFG", "HEAD.TXT"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Block headers and entries of the index broken one field at a time: used,
// firstChild, selfOffset, child offsets and key bytes, with values that point
// at the block itself, at its parent, at another block, into the header,
// past the end, or nowhere near.
TEST(DamagedInputE2E, DamagedIndexBlocksEndOkOrWithTheIndexOrDatabaseMessage) {
    DamageTree t;
    const Bytes valid = t.input("AREAFILE.FDX").bytes;
    const auto& blocks = t.db.blocks;
    ASSERT_GE(blocks.size(), 5u);
    std::mt19937 rng(1991);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto put32 = [](Bytes& b, std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    auto put16 = [](Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    const auto index = kit::toBytes(valid);
    // An offset somebody might find in a broken block.
    auto anOffset = [&](std::int32_t self) -> std::int32_t {
        switch (below(9)) {
            case 0: return self;
            case 1: return 0;
            case 2: return blocks[below(blocks.size())].offset;
            case 3: return blocks[below(blocks.size())].offset + 1 + static_cast<std::int32_t>(below(1000));
            case 4: return static_cast<std::int32_t>(valid.size());
            case 5: return static_cast<std::int32_t>(valid.size()) - 512;
            case 6: return -2 - static_cast<std::int32_t>(below(1000));
            case 7: return 0x7FFFFFFF;
            default: return static_cast<std::int32_t>(rng());
        }
    };
    enum Field { Used, FirstChild, SelfOffset, Child, KeyByte, KeyEnd, RecordOffset, Fields };
    const char* names[] = {"used", "firstChild", "selfOffset", "child", "key byte", "key end", "record offset"};
    Tally tally;
    for (int round = 0; round < 10 / kRoundScale; ++round) {
        for (int field = 0; field < Fields; ++field) {
            const auto& block = blocks[below(blocks.size())];
            const std::size_t at = static_cast<std::size_t>(block.offset);
            const int entry = static_cast<int>(below(block.keys.size()));
            const std::size_t entryAt = kit::entryFileOffset(index, block.offset, entry);
            Bytes b = valid;
            switch (field) {
                case Used: {
                    const std::uint16_t values[] = {0, 1, 8, 9, 1013, 1014, 1015, 0xFFFF,
                                                    static_cast<std::uint16_t>(rng())};
                    put16(b, kit::usedFileOffset(block.offset), values[below(std::size(values))]);
                    break;
                }
                case FirstChild: put32(b, kit::firstChildFileOffset(block.offset), anOffset(block.offset)); break;
                case SelfOffset:
                    if (block.offset == 0) continue;
                    put32(b, at, anOffset(block.offset));
                    break;
                case Child: put32(b, entryAt, anOffset(block.offset)); break;
                case KeyByte: {
                    const std::size_t keyLength = block.keys[static_cast<std::size_t>(entry)].size();
                    const char values[] = {'\0', '\xFF', 'A', 'z', static_cast<char>(rng())};
                    b[entryAt + 8 + below(keyLength + 1)] = values[below(std::size(values))];
                    break;
                }
                case KeyEnd: {
                    // The key runs on into the next entry, or past `used`.
                    const std::size_t keyLength = block.keys[static_cast<std::size_t>(entry)].size();
                    b[entryAt + 8 + keyLength] = 'Q';
                    break;
                }
                case RecordOffset: put32(b, entryAt + 4, anOffset(0)); break;
            }
            const std::string what = std::string("AREAFILE.FDX ") + names[field] + " of block " +
                                     std::to_string(block.offset) + " entry " + std::to_string(entry) + " round " +
                                     std::to_string(round);
            auto r = t.runWith("AREAFILE.FDX", b);
            int code = checkRun(t, r, what);
            tally.add(code);
            // A walk that cannot go on names the block at fault; a walk that
            // reaches a record offset the data file does not hold says so.
            if (code == 255) {
                const std::string last = lastLine(r.out);
                EXPECT_TRUE(last.starts_with("--- Fatal DBX error at ") || last.starts_with("AREAFILE.FD: Error "))
                    << what << "\n" << r.out;
            }
        }
    }
    EXPECT_EQ(tally.runs, tally.ended + tally.refused);
    EXPECT_GT(tally.refused, 0);
    RecordProperty("runs", tally.runs);
}

}  // namespace
}  // namespace zalvex
