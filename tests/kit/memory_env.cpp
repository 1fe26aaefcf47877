/*
 * Keeps whole files as strings in one map, so that code written against Env runs without a disk. A
 * caller's path becomes a map key in keyOf, and the entry found there gives its string to the
 * MemoryFile handed out. A temporary file is an ordinary entry under a key of its own, which
 * replaceWithTemp moves to the target's key or discardTemp erases. One counter numbers new
 * entries, and inspect reports that number as the inode.
 */
#include "kit/memory_env.h"

#include "platform/memory_file.h"

namespace zalvex::kit {

using platform::Result;
using platform::Status;
using platform::StatusCode;

MemoryEnv::MemoryEnv(std::string dir) : currentDir(std::move(dir)) {}

// In "C:\" the relative "mail//a.fd" is joined as "C:\\mail//a.fd" and comes out as
// "C:\MAIL\A.FD". The join adds a backslash even when currentDir ends in one, so runs of
// separators must collapse. Only a to z change case, and "." and ".." parts stay as written.
std::string MemoryEnv::keyOf(const std::string& path) const {
    const bool absolute = path.size() >= 2 && path[1] == ':';
    std::string whole = absolute ? path : currentDir + "\\" + path;
    std::string key;
    for (char c : whole) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '\\' && !key.empty() && key.back() == '\\') continue;
        key.push_back(c);
    }
    return key;
}

void MemoryEnv::put(const std::string& path, std::string_view bytes) {
    // A new string and a new id, not an overwrite: the old string is left untouched, and inspect
    // shows a different inode afterwards.
    files_[keyOf(path)] = Entry {path, std::make_shared<std::string>(bytes), ++lastId_};
}

std::optional<std::string> MemoryEnv::contents(const std::string& path) const {
    auto it = files_.find(keyOf(path));
    if (it == files_.end()) return std::nullopt;
    return *it->second.bytes;
}

std::vector<std::string> MemoryEnv::names() const {
    std::vector<std::string> names;
    for (const auto& [key, entry] : files_) names.push_back(entry.name);
    return names;
}

Result<std::unique_ptr<platform::File>> MemoryEnv::fileOf(const Entry& entry) const {
    return std::unique_ptr<platform::File>(std::make_unique<platform::MemoryFile>(entry.bytes));
}

Result<std::unique_ptr<platform::File>> MemoryEnv::open(const std::string& path, platform::Access, platform::Share) {
    auto it = files_.find(keyOf(path));
    if (it == files_.end()) {
        report({platform::FileDiagnostic::Action::Open, path, keyOf(path), "No such file or directory"});
        return Status::fileError(StatusCode::OpenFailed, platform::doserr::NoSuchFile, path,
                                 "No such file or directory");
    }
    return fileOf(it->second);
}

Result<std::unique_ptr<platform::File>> MemoryEnv::create(const std::string& path, platform::Share) {
    // For a new key operator[] inserts an Entry whose bytes pointer is null, and that null is what
    // tells a new file from an existing empty one.
    auto& entry = files_[keyOf(path)];
    // As Env::create: a file already there keeps its bytes.
    if (!entry.bytes) entry = Entry {path, std::make_shared<std::string>(), ++lastId_};
    return fileOf(entry);
}

Status MemoryEnv::isNormalFile(const std::string& path) {
    if (files_.count(keyOf(path)) != 0) return Status::ok();
    return Status::fileError(StatusCode::OpenFailed, platform::doserr::NoSuchFile, path, "No such file or directory");
}

Result<platform::TempFile> MemoryEnv::createTempBeside(const std::string& path) {
    std::string key = keyOf(path);
    const auto cut = key.find_last_of('\\');
    // With lastId_ at 4, "C:\MAIL\A.FD" gives "C:\MAIL\.A.FD.zalvex-5", and the entry then takes
    // id 5. The lower-case suffix cannot come out of keyOf, so no ordinary path reaches this key;
    // the temp calls must look up hostPath as it stands.
    const std::string name = key.substr(0, cut + 1) + "." + key.substr(cut + 1) + ".zalvex-" +
                             std::to_string(lastId_ + 1);
    auto& entry = files_[name];
    entry = Entry {name, std::make_shared<std::string>(), ++lastId_};
    platform::TempFile temp;
    temp.file = std::make_unique<platform::MemoryFile>(entry.bytes);
    temp.hostPath = name;
    return temp;
}

Status MemoryEnv::replaceWithTemp(const platform::TempFile& temp, const std::string& path) {
    auto it = files_.find(temp.hostPath);
    if (it == files_.end())
        return Status::fileError(StatusCode::RenameFailed, platform::doserr::NoSuchFile, path,
                                 "No such file or directory");
    // Copied before the erase, which destroys the entry. The id moves along, so the target takes
    // on the temporary file's inode, as after a rename.
    Entry moved = it->second;
    files_.erase(it);
    moved.name = path;
    files_[keyOf(path)] = moved;
    return Status::ok();
}

void MemoryEnv::discardTemp(const platform::TempFile& temp) { files_.erase(temp.hostPath); }

platform::PathFacts MemoryEnv::inspect(const std::string& path) {
    platform::PathFacts facts;
    facts.hostPath = keyOf(path);
    auto it = files_.find(facts.hostPath);
    if (it == files_.end()) {
        facts.kind = platform::PathFacts::Kind::Missing;
        return facts;
    }
    facts.kind = platform::PathFacts::Kind::Regular;
    facts.device = 1;
    facts.inode = it->second.id;
    return facts;
}

std::optional<std::string> MemoryEnv::getEnv(const std::string& name) {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

}  // namespace zalvex::kit
