/*
 * Writes an area database's two files as raw bytes, and builds a small two-level index whose child
 * offsets tie a root block to two leaves.
 */
#include "kit/system_files.h"

#include "kit/kit.h"

namespace zalvex::kit {

void writeAreaDatabase(const TempDir& dir, const std::string& relativeDir, const AreaDatabaseBytes& db) {
    std::string prefix = relativeDir.empty() ? std::string() : relativeDir + "/";
    auto text = [](const std::vector<std::uint8_t>& bytes) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    writeFile(dir / (prefix + "AREAFILE.FD"), text(db.data));
    writeFile(dir / (prefix + "AREAFILE.FDX"), text(db.index));
}

IndexEntryFields echoEntry(const AreaDatabaseBytes& db, int i, std::int32_t child) {
    const std::string key = "ECHO" + std::to_string(i);
    // at() throws when `db` has no record for this key, so the database must already hold every
    // area the index names.
    return IndexEntryFields {child, db.recordOffsets.at(key), key};
}

std::vector<IndexBlockFields> nineEchoIndex(const AreaDatabaseBytes& db) {
    std::vector<IndexBlockFields> blocks(3);
    // Keys below ECHO3 are reached through the root's firstChild, keys above it through the child
    // of ECHO3's own entry.
    blocks[0].firstChild = indexBlockOffset(1);
    blocks[0].entries = {echoEntry(db, 3, indexBlockOffset(2))};
    blocks[1].entries = {echoEntry(db, 1), echoEntry(db, 2)};
    for (int i = 4; i <= 9; ++i) blocks[2].entries.push_back(echoEntry(db, i));
    return blocks;
}

}  // namespace zalvex::kit
