// A target file written safely: the new content goes to a temporary file
// beside the target, is flushed to disk, and then takes the target's place in
// one rename. Until commit() succeeds the old file stays as it was, and the
// temporary file is removed on every way out (also when the run ends).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace zalvex::support {

class ReplacementFile {
public:
    // The step that failed; the caller chooses the message for it.
    enum class Step { Create, Write, Rename };
    // Reports the failure and ends the run; it does not return.
    using OnFailure = std::function<void(Step step, int dosError)>;

    // Creates the temporary file (a failure goes to onFailure).
    ReplacementFile(platform::Env& env, std::string path, OnFailure onFailure);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Buffered; a failed write (sync and close count as writes) is a Write failure.
    void write(const void* data, std::size_t size);
    // Writes what is buffered, syncs, closes and renames over the target.
    void commit();

private:
    void flush();
    [[noreturn]] void fail(Step step, int error);
    void discard();

    platform::Env& env_;
    std::string path_;
    OnFailure onFailure_;
    platform::TempFile temp_;
    std::vector<char> buffer_;
    bool done_ = false;
};

}  // namespace zalvex::support
