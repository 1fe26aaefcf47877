// A target file written safely: the new content goes to a temporary file
// beside the target, is flushed to disk, and then takes the target's place in
// one rename. Until commit() succeeds the old file stays as it was, and the
// temporary file is removed on every way out (also when the run ends).
//
// Failures come back as a Status naming the target's path: CreateFailed when
// the temporary file cannot be made, WriteFailed when writing, syncing or
// closing it fails, RenameFailed when it cannot take the target's place. The
// caller chooses the message for each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/status.h"

namespace zalvex::support {

class ReplacementFile {
public:
    ReplacementFile(platform::Env& env, std::string path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file.
    Status open();
    // Buffered (a piece of 64 KiB or more is written at once); a failed write
    // discards the temporary file.
    Status write(const void* data, std::size_t size);
    // Writes what is buffered, syncs and closes the temporary file, so that
    // several files can be complete before the first is put in place.
    Status finish();
    // finish() when not done yet, then renames over the target.
    Status commit();

private:
    Status flush();
    Status writeOut(const char* data, std::size_t size);
    Status fail(StatusCode code, int error);
    void discard();

    platform::Env& env_;
    std::string path_;
    platform::TempFile temp_;
    std::vector<char> buffer_;
    bool done_ = false;
    bool finished_ = false;
};

}  // namespace zalvex::support
