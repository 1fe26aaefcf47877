/*
 * Writes the data and index bytes of an area database as two files side by side.
 */
#include "kit/system_files.h"

#include "kit/kit.h"

namespace zalvex::kit {

void writeAreaDatabase(const TempDir& dir, const std::string& relativeDir, const AreaDatabaseBytes& db) {
    std::string prefix = relativeDir.empty() ? std::string() : relativeDir + "/";
    auto text = [](const std::vector<std::uint8_t>& bytes) {
        // The explicit length keeps zero bytes, which would end a C string.
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    writeFile(dir / (prefix + "AREAFILE.FD"), text(db.data));
    writeFile(dir / (prefix + "AREAFILE.FDX"), text(db.index));
}

}  // namespace zalvex::kit
