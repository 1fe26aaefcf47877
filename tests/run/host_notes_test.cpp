// Standard error's notes at the end of a failed run come from the fields a
// failure carries, set where it was made, never from its text.
#include <gtest/gtest.h>

#include "frontdoor/mailer_setup.h"
#include "kit/kit.h"
#include "kit/test_env.h"
#include "remoteaccess/bbs_config.h"
#include "run/run_state.h"
#include "tosser/dbx_index.h"

namespace zalvex::run {
namespace {

using platform::SystemFile;
using support::Status;
using support::StatusCode;

TEST(HostNotes, ComeFromTheFieldsOfTheFailure) {
    const int missing = platform::doserr::NoSuchFile;
    // Where the index lies on this host.
    const std::string index =
        platform::shownHostPath(platform::translatePath("C:\\FD\\AREAFILE.FDX", [](const std::string& name) {
                                    // Just drive C gets a directory here, matching the one
                                    // variable given to TestEnv in the loop below, so the expected
                                    // path and the path in the note come from the same mapping.
                                    return name == "ZALVEX_DRIVE_C" ? std::optional<std::string>("/c") : std::nullopt;
                                }).value());
    struct Case {
        const char* what;
        Status status;
        std::string note;  // "" for none
    };
    // How the variable is set at the host's prompt.
#ifdef _WIN32
    const std::string fdExample = "for example: set FD=C:\\FD", raExample = "for example: set RA=C:\\RA";
#else
    // A POSIX shell would take the bare backslash as an escape, hence the single quotes; with
    // cmd's set the quotes would become part of the value.
    const std::string fdExample = "for example FD='C:\\FD'", raExample = "for example RA='C:\\RA'";
#endif
    // The texts are made to disagree with the fields. "SETUP.FD" with the same code and error gets
    // a note when about() marks it and none when it does not. A damage whose text says 0 but whose
    // offset is 2054 is placed at 2054, and one that has 2054 in its text alone gets no note.
    // Offset 0 still counts as a place, the header, so it must stay distinct from having no
    // offset.
    const Case cases[] = {
        {"SETUP.FD not found",
         Status::fileError(StatusCode::OpenFailed, missing, "SETUP.FD").about(SystemFile::MailerSetup),
         "zalvex: FD is not set, so SETUP.FD was looked for in the current directory only; set FD to the mailer's "
         "directory, " + fdExample + "\n"},
        {"CONFIG.RA not found",
         Status::fileError(StatusCode::OpenFailed, missing, "CONFIG.RA").about(SystemFile::BbsConfig),
         "zalvex: RA is not set, so CONFIG.RA was looked for in the current directory only; set RA to the BBS's "
         "directory, " + raExample + "\n"},
        {"another file named SETUP.FD", Status::fileError(StatusCode::OpenFailed, missing, "SETUP.FD"), ""},
        {"a missing HEADER", Status::configError("Error: whatever the text says\r\n").withPath("D:\\HEAD.TXT"),
         "zalvex: HEADER or FOOTER 'D:\\HEAD.TXT' was looked for nowhere: drive D: is not mapped (set "
         "ZALVEX_DRIVE_D): no such file\n"},
        {"a configuration error that names no file", Status::configError("Error: Unable to locate 'X', line: 1\r\n"),
         ""},
        {"a damaged block", Status::corrupt("--- Fatal DBX error at 0 ---").withOffset(2054),
         "zalvex: damaged index 'C:\\FD\\AREAFILE.FDX' (" + index +
             "): the fault lies in the block at offset "
             "2054; let the tosser rebuild AREAFILE.FDX (or restore both area files)\n"},
        {"a damaged header", Status::corrupt("anything").withOffset(0),
         "zalvex: damaged index 'C:\\FD\\AREAFILE.FDX' (" + index +
             "): the fault lies in its header (offset 0), "
             "or the file could not be read; let the tosser rebuild AREAFILE.FDX (or restore both area files)\n"},
        {"a failed read",
         Status::fileError(StatusCode::ReadFailed, platform::doserr::Unmapped, "FOLDER.FD", "Input/output error"),
         "zalvex: cannot read 'FOLDER.FD': Input/output error\n"},
        {"a damage without a place", Status::corrupt("--- Fatal DBX error at 2054 ---"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // FD and RA are absent from these variables, which the first two notes rely on, and
        // ZALVEX_DRIVE_D is absent for the unmapped HEADER path.
        kit::TestEnv env({}, {{"ZALVEX_DRIVE_C", "/c"}});
        std::string err;
        // The ordinary output is thrown away; the host sink alone fills err, so a note sent to the
        // wrong side shows up as a missing one.
        support::Console console {[](std::string_view) {}};
        console.setHostSink([&err](std::string_view t) { err.append(t); });
        RunState state(env, console);
        // The damage notes put this directory in front of AREAFILE.FDX; it has to agree with the
        // path translated into index above.
        state.systemPath = "C:\\FD\\";
        noteFailureForHost(state, c.status);
        EXPECT_EQ(err, c.note);
    }
}

// The first test builds its failures by hand; this one takes them from the code that really makes
// them. The temporary directory is empty, so both readers fail for want of their file and must
// mark which system file it was.
TEST(HostNotes, TheFieldsAreSetWhereTheFailureIsMade) {
    kit::TempDir dir;
    kit::TestEnv env(dir.path());
    auto setup = frontdoor::readMailerSetup(env);
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.status().systemFile(), SystemFile::MailerSetup);
    auto bbs = remoteaccess::readBbsConfig(env);
    ASSERT_FALSE(bbs);
    EXPECT_EQ(bbs.status().systemFile(), SystemFile::BbsConfig);
    // The number goes in once and must come out twice, in the text for the console and in the
    // offset the note is built from.
    const Status damaged = tosser::dbxCorrupt(2054);
    EXPECT_EQ(damaged.message(), "--- Fatal DBX error at 2054 ---");
    EXPECT_EQ(damaged.offset(), 2054);
}

}  // namespace
}  // namespace zalvex::run
