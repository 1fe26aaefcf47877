/*
 * Reads a directory tree into a map from relative name to bytes, and puts such a map back by
 * touching only what differs. Temporary files are found by one name test, applied to a map or to
 * the disk. The demo helpers fill a test's directory and give the variables that point into it.
 */
#include "kit/tree_files.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zalvex::kit {

TreeFiles treeFiles(const std::string& root) {
    TreeFiles files;
    // generic_string() gives forward slashes on Windows too, so keys are the same on each
    // platform. Directories are not recorded.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = readFile(entry.path().string());
    return files;
}

void restoreTree(const std::string& root, const TreeFiles& files) {
    // treeFiles returns a finished map, so removing files here does not disturb a directory walk.
    // Emptied directories stay.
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

std::optional<std::string> fileOf(const TreeFiles& files, const std::string& name) {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

bool isTemporaryName(const std::string& name) { return name.find(".zalvex-") != std::string::npos; }

std::vector<std::string> temporaries(const TreeFiles& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        if (isTemporaryName(name)) names.push_back(name);
    return names;
}

// Unlike temporaries(), this reads no file contents, includes directories, and tests only the last
// part of each path.
std::vector<std::string> temporaryFiles(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (isTemporaryName(e.path().filename().string()))
            names.push_back(fs::relative(e.path(), root).generic_string());
    return names;
}

void copyDemoTree(const TempDir& dir) {
    // File by file: a recursive fs::copy into an existing directory fails
    // with mingw's library, which takes every two directories for one.
    const fs::path from = ZALVEX_SOURCE_DIR "/examples/demo";
    // The walk gives a directory before its contents, so the target directory exists when its
    // files are copied.
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const fs::path to = fs::path(dir.path()) / fs::relative(e.path(), from);
        if (e.is_directory())
            fs::create_directories(to);
        else
            fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
    }
}

std::map<std::string, std::string> demoVars(const TempDir& dir) {
    return {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
}

}  // namespace zalvex::kit
