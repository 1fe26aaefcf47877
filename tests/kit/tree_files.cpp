#include "kit/tree_files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zalvex::kit {

TreeFiles treeFiles(const std::string& root) {
    TreeFiles files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = readFile(entry.path().string());
    return files;
}

void restoreTree(const std::string& root, const TreeFiles& files) {
    for (const auto& [name, bytes] : treeFiles(root)) {
        auto it = files.find(name);
        if (it == files.end()) fs::remove(fs::path(root) / name);
    }
    for (const auto& [name, bytes] : files) {
        std::string path = (fs::path(root) / name).string();
        std::error_code ec;
        if (!fs::exists(path, ec) || readFile(path) != bytes) writeFile(path, bytes);
    }
}

bool isTemporaryName(const std::string& name) { return name.find(".zalvex-") != std::string::npos; }

void copyDemoTree(const TempDir& dir) {
    fs::copy(ZALVEX_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
}

std::map<std::string, std::string> demoVars(const TempDir& dir) {
    return {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
}

}  // namespace zalvex::kit
