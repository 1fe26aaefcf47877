// An Env that lets a whole run happen without changing anything on disk.
//
// Reads go through to the wrapped Env. Nothing is opened for writing and no
// sharing lock is taken, so that a real run at the same moment never meets a
// dry one: every open is passed on for reading, deny-none, and the files
// returned discard every write and cut (both report success with the full
// count). A file without write permission is refused where writing was
// asked for, as the real run refuses it.
//
//   create of an existing file   opened for reading, not emptied; writes discarded
//   open or create of a device   for writing: a file in memory that keeps only
//                                its size (nothing reaches NUL or CON)
//   create of a missing file     a file in memory, found again by later opens
//                                and isNormalFile of the same path
//   createTempBeside             a file in memory that keeps only its size
//   replaceWithTemp, discardTemp nothing happens
//   syncDirectory, renameObstacle  passed on (they change nothing), so that
//                                they fail as in a real run
//
// A file that could not be made (missing or unwritable directory, unmapped
// drive) fails as it would in a real run, with the same error number and
// the same diagnostic.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zalvex::platform {

class DryRunEnv final : public Env {
public:
    explicit DryRunEnv(std::unique_ptr<Env> inner);

    Result<std::unique_ptr<File>> open(const std::string& path, Access access, Share share) override;
    Result<std::unique_ptr<File>> create(const std::string& path, Share share) override;
    Status isNormalFile(const std::string& path) override;

    Result<TempFile> createTempBeside(const std::string& path) override;
    Status replaceWithTemp(const TempFile&, const std::string&) override { return Status::ok(); }
    void discardTemp(const TempFile&) override {}
    Status syncDirectory(const std::string& path) override { return inner_->syncDirectory(path); }
    Status probeCreate(const std::string& path) override { return inner_->probeCreate(path); }
    std::string renameObstacle(const std::string& path) override { return inner_->renameObstacle(path); }
    PathFacts inspect(const std::string& path) override { return inner_->inspect(path); }

    std::optional<std::string> getEnv(const std::string& name) override { return inner_->getEnv(name); }
    LocalTime now() override { return inner_->now(); }
    char timeSeparator() override { return inner_->timeSeparator(); }

private:
    // The file opened for reading only, without a sharing lock; refused as a
    // failure of `action` when `writeWanted` and it has no write permission.
    Result<std::unique_ptr<File>> openForReading(const std::string& path, bool writeWanted,
                                                 FileDiagnostic::Action action);
    // Passes on the wrapped Env's diagnostics as failures of `action`.
    void reportAs(FileDiagnostic::Action action, std::vector<FileDiagnostic> failures);

    std::unique_ptr<Env> inner_;
    // Files "created" by this run, by the path they were created with.
    std::map<std::string, std::shared_ptr<std::string>> created_;
};

}  // namespace zalvex::platform
