// Builders of the mail system's own files for the tests, the demo tree and
// the benchmarks: SETUP.FD with valid CRC values, ECHOMAIL.RV, area records,
// and the area database AREAFILE.FD with a real multi-level B-tree index
// AREAFILE.FDX.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tosser/area_record.h"
#include "tosser/dbx_index.h"
#include "tosser/echomail_config.h"

namespace zalvex::files {

// CR LF line ends for a text written with '\n'.
std::string dosText(const std::string& text);

// ---- SETUP.FD ----

struct SetupFields {
    std::string systemPath;
    std::string mailerLogFile;
    support::MailerAddresses addresses {};
    support::OriginLines originLines {};
};

// A valid image: fingerprint, revision 0x0100, both CRC values.
std::vector<std::uint8_t> buildMailerSetup(const SetupFields& wanted);
// Recomputes both CRC values after an edit (the image grows to full size).
void resealMailerSetup(std::vector<std::uint8_t>& image);

// ---- ECHOMAIL.RV ----

struct EchomailFields {
    std::uint32_t options = tosser::EchomailConfig::kBoardAreas | tosser::EchomailConfig::kDirectoryAreas;
    std::string netmailPath;
    std::string logFile;
    std::uint8_t netmailBoard = 0;
    std::uint16_t revision = tosser::EchomailConfig::kRevision;
};

std::vector<std::uint8_t> buildEchomailConfig(const EchomailFields& wanted);

// ---- AREAFILE.FD / AREAFILE.FDX ----

struct AreaFields {
    std::string name, path, comment;
    std::uint8_t flags = 0, origin = 0, board = 0;
    char group = 'A';
    std::uint16_t aka = 0, maxMsgs = 0;
    std::uint8_t maxDays = 0;
    std::vector<support::NetAddress> links;
};

tosser::AreaRecord makeArea(const AreaFields& wanted);

enum class StorageOrder { AsGiven, Reversed, Shuffled };

// A key of the index with a record offset of the test's choosing.
struct IndexKey {
    std::string key;
    std::int32_t recordOffset = 0;
};

struct AreaDatabaseOptions {
    // Most entries in one block; 1-4 level trees come from small values.
    int entriesPerBlock = 4;
    // Order of the records in the data file (the index always ascends).
    StorageOrder order = StorageOrder::AsGiven;
    std::uint32_t seed = 1;
    // Deleted records on the free list, without a key in the index.
    std::vector<tosser::AreaRecord> freeRecords {};
    // Deleted records on the free list whose key the index still holds.
    std::vector<tosser::AreaRecord> deletedIndexed {};
    // Further keys pointing wherever the test wants (past the data file...).
    std::vector<IndexKey> extraKeys {};
};

// One block of a built index, for tests that damage it.
struct IndexBlockInfo {
    std::int32_t offset = 0;
    int level = 0;  // 0 = root
    std::vector<std::string> keys;
};

struct AreaDatabaseBytes {
    std::vector<std::uint8_t> data, index;
    std::vector<IndexBlockInfo> blocks;                 // root first
    std::map<std::string, std::int32_t> recordOffsets;  // indexed records
    int levels = 1;
};

AreaDatabaseBytes buildAreaDatabase(const std::vector<tosser::AreaRecord>& areas,
                                    const AreaDatabaseOptions& options = {});

struct IndexBuild {
    std::vector<std::uint8_t> bytes;
    std::vector<IndexBlockInfo> blocks;
    int levels = 1;
};

// A valid B-tree over the keys (sorted here), keys in inner blocks too.
IndexBuild buildIndex(std::vector<IndexKey> keys, int entriesPerBlock);

// Hand-made index files, block by block: blocks[0] is the root (offset 0),
// blocks[i] lies at indexBlockOffset(i).
struct IndexEntryFields {
    std::int32_t child = tosser::kDbxNone;
    std::int32_t recordOffset = 0;
    std::string key;
};
struct IndexBlockFields {
    std::int32_t firstChild = tosser::kDbxNone;
    std::vector<IndexEntryFields> entries;
};
constexpr std::int32_t indexBlockOffset(int i) {
    return i == 0 ? 0 : tosser::kDbxFirstBlock + static_cast<std::int32_t>(tosser::kDbxBlockSize) * (i - 1);
}
std::vector<std::uint8_t> writeIndexBlocks(const std::vector<IndexBlockFields>& blocks, int levels = 1);

// The index's fatal error as the run prints it, for a failure at `offset`.
inline std::string fatalAt(std::uint32_t offset) {
    return std::string("--- Fatal DBX error at ").append(std::to_string(offset)).append(" ---");
}

// File offset of entry number `n` (0 = first) of the block at `blockOffset`,
// and of the block's fields, for damaging an index in place.
std::size_t entryFileOffset(const std::vector<std::uint8_t>& index, std::int32_t blockOffset, int n);
inline std::size_t usedFileOffset(std::int32_t blockOffset) {
    return static_cast<std::size_t>(blockOffset) + tosser::kDbxBlockUsed;
}
inline std::size_t firstChildFileOffset(std::int32_t blockOffset) {
    return static_cast<std::size_t>(blockOffset) + tosser::kDbxBlockFirstChild;
}

}  // namespace zalvex::files
