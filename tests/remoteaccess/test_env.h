// An Env for the RemoteAccess tests: the real file system underneath, with
// the current directory and drive letters placed inside a temporary
// directory, its own environment variables, a record of the paths opened and
// writes to temporary files that can be made to fail.
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zalvex::remoteaccess::testing {

class TestEnv final : public platform::Env {
public:
    // Relative paths resolve into root/cwd, "X:\..." into root/drive-x.
    explicit TestEnv(std::string root) : root_(std::move(root)), inner_(platform::makeSystemEnv()) {}

    std::map<std::string, std::string> vars;
    std::vector<std::string> opened;  // paths given to open and create
    bool failTempWrites = false;

    std::string host(const std::string& path) const {
        if (path.size() >= 2 && path[1] == ':') {
            std::string rest = path.substr(2);
            while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
            return root_ + "/drive-" + static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))) + "/" +
                   rest;
        }
        if (!path.empty() && path[0] == '/') return path;
        return root_ + "/cwd/" + path;
    }

    std::unique_ptr<platform::File> open(const std::string& path, platform::Access access,
                                         platform::Share share) override {
        opened.push_back(path);
        return synced(inner_->open(host(path), access, share));
    }
    std::unique_ptr<platform::File> create(const std::string& path, platform::Share share) override {
        opened.push_back(path);
        return synced(inner_->create(host(path), share));
    }
    bool isNormalFile(const std::string& path) override { return synced(inner_->isNormalFile(host(path))); }
    std::optional<platform::TempFile> createTempBeside(const std::string& path) override {
        auto temp = synced(inner_->createTempBeside(host(path)));
        if (temp && failTempWrites) temp->file = std::make_unique<FailingFile>(*this, std::move(temp->file));
        return temp;
    }
    bool replaceWithTemp(const platform::TempFile& temp, const std::string& path) override {
        return synced(inner_->replaceWithTemp(temp, host(path)));
    }
    void discardTemp(const platform::TempFile& temp) override { inner_->discardTemp(temp); }
    std::optional<std::string> getEnv(const std::string& name) override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    platform::LocalTime now() override { return {}; }

private:
    // A file whose writes fail as on a full or failing disk.
    class FailingFile final : public platform::File {
    public:
        FailingFile(Env& env, std::unique_ptr<platform::File> inner) : env_(env), inner_(std::move(inner)) {}
        long read(void* b, std::size_t n) override { return inner_->read(b, n); }
        long write(const void*, std::size_t) override {
            env_.setLastError(platform::doserr::AccessDenied);
            return -1;
        }
        long seek(long off) override { return inner_->seek(off); }
        long seekEnd() override { return inner_->seekEnd(); }
        bool truncateHere() override { return inner_->truncateHere(); }
        bool sync() override { return inner_->sync(); }
        bool close() override { return inner_->close(); }

    private:
        Env& env_;
        std::unique_ptr<platform::File> inner_;
    };

    template <typename T>
    T synced(T result) {
        setLastError(inner_->lastError());
        return result;
    }

    std::string root_;
    std::unique_ptr<platform::Env> inner_;
};

}  // namespace zalvex::remoteaccess::testing
