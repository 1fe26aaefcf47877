// An Env whose files are held in memory: for the fuzz harnesses and the unit
// tests that need no real file. Paths are DOS paths: either slash separates,
// case does not matter, and a path without a drive lies in `currentDir`.
// Sharing modes are not enforced; there are no directories to lack (every
// create succeeds), and a file is never read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace zalvex::kit {

class MemoryEnv : public platform::Env {
public:
    explicit MemoryEnv(std::string currentDir = "C:\\");

    std::map<std::string, std::string> vars;
    std::string currentDir;
    platform::LocalTime clock {2027, 1, 3, 12, 0, 0};

    // Puts a file there (replacing one of the same name).
    void put(const std::string& path, std::string_view bytes);
    void put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        put(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // The bytes of a file; nothing when there is none.
    std::optional<std::string> contents(const std::string& path) const;
    // Every file, by its name as made (temporary files too).
    std::vector<std::string> names() const;

    platform::Result<std::unique_ptr<platform::File>> open(const std::string& path, platform::Access access,
                                                           platform::Share share) override;
    platform::Result<std::unique_ptr<platform::File>> create(const std::string& path,
                                                             platform::Share share) override;
    platform::Status isNormalFile(const std::string& path) override;
    platform::Result<platform::TempFile> createTempBeside(const std::string& path) override;
    platform::Status replaceWithTemp(const platform::TempFile& temp, const std::string& path) override;
    void discardTemp(const platform::TempFile& temp) override;
    platform::Status syncDirectory(const std::string&) override { return platform::Status::ok(); }
    platform::PathFacts inspect(const std::string& path) override;
    void pause(int) override {}
    std::optional<std::string> getEnv(const std::string& name) override;
    platform::LocalTime now() override { return clock; }

private:
    struct Entry {
        std::string name;  // as made
        std::shared_ptr<std::string> bytes;
        std::uint64_t id = 0;
    };

    // The key of a path: absolute, upper case, one backslash between parts.
    std::string keyOf(const std::string& path) const;
    platform::Result<std::unique_ptr<platform::File>> fileOf(const Entry& entry) const;

    std::map<std::string, Entry> files_;
    std::uint64_t lastId_ = 0;
};

}  // namespace zalvex::kit
