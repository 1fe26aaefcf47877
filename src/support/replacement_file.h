// A target file written safely: the new content goes to a temporary file
// beside the target, is flushed to disk, and then takes the target's place in
// one rename. Until commit() succeeds the old file stays as it was, and the
// temporary file is removed on every way out (also when the run ends).
//
// Failures come back as a Status naming the target's path: CreateFailed when
// the temporary file cannot be made, WriteFailed when writing, syncing or
// closing it fails, RenameFailed when it cannot take the target's place. The
// caller chooses the message for each.
//
// A target that is a character device (NUL) is written through in place:
// there is nothing to replace.
//
// Several targets are replaced together: each writer finishes its files and
// hands them over as PreparedFiles, and putInPlace syncs them all, then
// renames them once every one is complete, so a run that fails before
// changes none. Syncing them together, after the last is written, lets the
// system flush them in one go instead of one file after the other.
//
// A target whose new bytes equal its current bytes is left alone (same
// inode, times, owner and mode): the bytes written are compared with the
// current file as they go, and such a file's temporary file is dropped
// instead of renamed.
#pragma once

#include <cstddef>
#include <memory>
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

    // Creates the temporary file. The new bytes are compared with the file
    // now at the path: through `current` when the caller holds it open for
    // reading, else through an open of its own (none when it is missing).
    Status open(platform::File* current = nullptr);
    // Buffered (a piece of 64 KiB or more is written at once); a failed write
    // discards the temporary file.
    Status write(const void* data, std::size_t size);
    // Writes what is buffered, so that several files can be complete before
    // the first is put in place; the temporary file stays open for settle().
    Status finish();
    // After finish(): syncs and closes the temporary file (once).
    Status settle();
    // After finish(): settle() when not done yet, then renames over the target.
    Status commit();
    // After finish(): whether the new bytes are exactly the current file's.
    bool unchanged() const { return finished_ && same_; }

    const std::string& path() const { return path_; }

private:
    Status flush();
    Status writeOut(const char* data, std::size_t size);
    Status fail(StatusCode code, const Status& failure);
    void discard();
    // Compares the next `size` bytes written with the current file.
    void compare(const char* data, std::size_t size);
    void endCompare();

    platform::Env& env_;
    std::string path_;
    platform::TempFile temp_;
    std::vector<char> buffer_;
    bool done_ = false;
    bool finished_ = false;
    bool inPlace_ = false;  // a character device, written through
    platform::File* current_ = nullptr;             // the file being replaced, while compared
    std::unique_ptr<platform::File> ownCurrent_;  // opened here for the comparison
    bool same_ = false;                           // every byte so far equals the current file's
    long written_ = 0;
    std::vector<char> currentBytes_;
};

// The codes a target shows for its ReplacementFile's CreateFailed, WriteFailed and RenameFailed.
struct ReplacementMessages {
    StatusCode create = StatusCode::CreateFailed;
    StatusCode write = StatusCode::WriteFailed;
    StatusCode rename = StatusCode::WriteFailed;
};

// FOLDER.FD: every failure is a write error.
inline constexpr ReplacementMessages kWriteErrors {StatusCode::WriteFailed, StatusCode::WriteFailed,
                                                   StatusCode::WriteFailed};
// MESSAGES.RA and MESSAGES.RDX: "Unable to create" for the new file, a write
// error after that.
inline constexpr ReplacementMessages kCreateThenWriteErrors {StatusCode::CreateFailed, StatusCode::WriteFailed,
                                                             StatusCode::WriteFailed};
// An area list: "Unable to create" unless writing failed.
inline constexpr ReplacementMessages kListErrors {StatusCode::CreateFailed, StatusCode::WriteFailed,
                                                  StatusCode::CreateFailed};

// The one mapping of a ReplacementFile's failure to the message its target
// gives, naming `shownName`; a failure of another kind (memory) is kept.
Status replacementFailure(const Status& failure, const ReplacementMessages& messages, const std::string& shownName);

// A target whose new content is complete in its temporary file, waiting for
// its rename. The old file stays held against other writers until then (no
// hold when there was no old file). A failed rename is reported as
// `messages` say, naming `shownName`, as the target's own messages name it.
struct PreparedFile {
    std::unique_ptr<ReplacementFile> file;
    std::unique_ptr<platform::File> hold;
    ReplacementMessages messages;
    std::string shownName;
};

// What a writer prepared, and what it counted.
struct PreparedWrite {
    int count = 0;
    std::vector<PreparedFile> files;
};

// Holds the old target at `path` (read-write, with `share`) until its
// replacement is in place. A missing target is not created, so that a
// failed run leaves none behind: no hold then, as long as a file could be
// made there. OpenFailed naming `shownName` when neither works.
Result<std::unique_ptr<platform::File>> holdTarget(platform::Env& env, const std::string& path,
                                                   platform::Share share, const std::string& shownName);

// Puts the prepared files in place, one rename each in the order given, then
// syncs each of their directories once, then releases the holds. A file
// whose new bytes equal the current ones is not renamed (its temporary file
// is dropped). A failed rename stops there: the files renamed before it are
// in place (and their directories synced), it and the ones after it keep
// their old files and lose their temporary ones. A directory that cannot be
// synced is a write error of the first target in it. `files` is empty
// afterwards. With `replaced`, it is set when at least one file was renamed.
Status putInPlace(std::vector<PreparedFile>& files, platform::Env& env, bool* replaced = nullptr);

}  // namespace zalvex::support
