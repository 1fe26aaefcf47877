// Whole trees of files for the reliability tests: every file under a
// directory with its bytes, put back exactly, and the demo system copied.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace zalvex::kit {

// Relative path ("c/FD/FOLDER.FD") -> bytes, for every regular file.
using TreeFiles = std::map<std::string, std::string>;

TreeFiles treeFiles(const std::string& root);
// Makes the files under root exactly `files`: others removed, these written
// where their bytes differ.
void restoreTree(const std::string& root, const TreeFiles& files);

// The bytes of one file of a tree, or nothing when it is not there.
std::optional<std::string> fileOf(const TreeFiles& files, const std::string& name);

// Whether a file name is one of the temporary files of a safe replacement.
bool isTemporaryName(const std::string& name);
// The temporary files among `files`, and those under root (relative paths).
std::vector<std::string> temporaries(const TreeFiles& files);
std::vector<std::string> temporaryFiles(const std::string& root);

// The demo system (examples/demo: FrontDoor, RemoteAccess with MESSAGES.RDX,
// two lists, one with a header) copied into dir, and the environment of a
// run in it: drive C: is dir/c, FD and RA point into it, the program runs in
// dir/work.
void copyDemoTree(const TempDir& dir);
std::map<std::string, std::string> demoVars(const TempDir& dir);

}  // namespace zalvex::kit
