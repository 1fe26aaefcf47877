// An Env that lets a whole run happen without changing anything on disk.
//
// Reads go through to the wrapped Env. Opening is not writing, so opens are
// passed on as well (with their sharing checks), but the files they return
// discard every write and cut: both report success with the full count.
//
//   create of an existing file   opened read-write, not emptied; writes discarded
//   create of a missing file     a file in memory, found again by later opens
//                                and isNormalFile of the same path
//   createTempBeside             a file in memory that keeps only its size
//   replaceWithTemp, discardTemp nothing happens
//   syncDirectory                passed on (it changes nothing), so that it
//                                fails as in a real run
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

    std::unique_ptr<File> open(const std::string& path, Access access, Share share) override;
    std::unique_ptr<File> create(const std::string& path, Share share) override;
    bool isNormalFile(const std::string& path) override;

    std::optional<TempFile> createTempBeside(const std::string& path) override;
    bool replaceWithTemp(const TempFile& temp, const std::string& path) override;
    void discardTemp(const TempFile& temp) override;
    bool syncDirectory(const std::string& path) override;
    bool probeCreate(const std::string& path) override;

    std::optional<std::string> getEnv(const std::string& name) override;
    LocalTime now() override;
    char timeSeparator() override;

private:
    // Takes over the wrapped Env's error number.
    void takeError() { setLastError(inner_->lastError()); }
    // Passes on the wrapped Env's diagnostics as failures of `action`.
    void reportAs(FileDiagnostic::Action action, std::vector<FileDiagnostic> failures);

    std::unique_ptr<Env> inner_;
    // Files "created" by this run, by the path they were created with.
    std::map<std::string, std::shared_ptr<std::string>> created_;
};

}  // namespace zalvex::platform
