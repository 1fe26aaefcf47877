/*
 * Tests the log from opening to closing, including what happens when the disk or another program
 * interferes. Messages printed on the console reach the log through a hook that opening sets and
 * closing removes; a line can also be written directly. Each line gets a mark and the time, and
 * the first one is preceded by a header if a program name is set. The later tests replace the
 * environment's open or its files to place an event at an exact moment: a file appearing before
 * the create, or a disk filling up within a write.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kit/kit.h"
#include "kit/test_env.h"

namespace zalvex::support {
namespace {

// Gives each test an empty directory, a clock that stands still and a log tied to a console. The
// log is built from env and console, so it is declared after them.
class LogTest : public ::testing::Test {
protected:
    LogTest() { env.clock = platform::LocalTime {2026, 12, 15, 9, 5, 3}; }

    std::string path() const { return dir / "FD.LOG"; }
    std::string logText() const { return dir.read("FD.LOG"); }
    // ASSERT_TRUE in a helper leaves the helper alone, so after a failed open the test itself runs
    // on, without the program name set.
    void open(char mark = '/') {
        ASSERT_TRUE(log.openLog(path(), mark));
        log.setLogProgramName(name);
    }

    kit::TempDir dir;
    kit::TestEnv env;
    std::string out;
    Console console {[this](std::string_view t) { out.append(t); }};
    Log log {env, console};
    const std::string name = "ZALVEX";
};

// Days count from Monday as 1 and Tuesday as 2. The century years are the point: 28 February 1900
// is a 3 and 1 March a 4, with no leap day between them, while 2000 has its 29 February.
TEST(LogWeekday, FollowsTheGregorianCalendar) {
    struct Case {
        int year, month, day, weekday;
    } cases[] = {
        {1, 1, 1, 1},       {1900, 2, 28, 3}, {1900, 3, 1, 4},  {2000, 2, 29, 2},
        {2000, 3, 1, 3},    {1980, 1, 1, 2},  {2026, 12, 15, 2}, {2024, 12, 31, 2},
        {2100, 3, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weekdayOf(c.year, c.month, c.day), c.weekday) << c.year << "-" << c.month << "-" << c.day;
}

TEST_F(LogTest, HeaderOnceBeforeFirstLineAndHourPaddedWithBlank) {
    open();
    // The header waits for the first line, so a run that logs nothing leaves the file as it was.
    EXPECT_EQ(logText(), "");  // opening alone writes nothing
    console.printMessage("FD  : Added   %s\r\n", "FIDO.SYSOP");
    // A later hour shows that the time is read for each line and that the blank before the 9 is
    // padding to two places, which 13 fills; the header is not repeated.
    env.clock = platform::LocalTime {2026, 12, 15, 13, 0, 59};
    console.printMessage("second\r\n");
    EXPECT_EQ(logText(),
              "\r\n----------  Tue 15 Dec 26, ZALVEX\r\n"
              "/  9:05:03  FD  : Added   FIDO.SYSOP\r\n"
              "/ 13:00:59  second\r\n");
}

TEST_F(LogTest, AppendsToExistingFileAndCreatesMissingOne) {
    dir.write("FD.LOG", "old line\r\n");
    open();
    console.printMessage("x\r\n");
    EXPECT_TRUE(log.closeLog());
    EXPECT_EQ(logText(), "old line\r\n\r\n----------  Tue 15 Dec 26, ZALVEX\r\n/  9:05:03  x\r\n");

    // A second log on the same console, which is possible here because the first was closed and
    // gave its hook back.
    Log fresh(env, console);
    ASSERT_TRUE(fresh.openLog(dir / "NEW.LOG", 0));
    EXPECT_TRUE(dir.exists("NEW.LOG"));
    fresh.writeLogLine("y", 0);  // no program name: no header; mark 0 gives '#'
    // A mark given with the line wins over the log's own.
    fresh.writeLogLine("z", '!');
    EXPECT_EQ(dir.read("NEW.LOG"), "#  9:05:03  y\r\n!  9:05:03  z\r\n");
}

TEST_F(LogTest, ControlCharactersStrippedAtBothEnds) {
    // The separator must be set before open(); the expected lines then carry 9.05.03.
    env.separator = '.';  // the country setting, read when the log opens
    open();
    log.writeLogLine("x", 0);  // header out of the way
    // The length of what is there already is used below to cut off the header and the first line.
    std::string before = logText();
    console.printMessage("\r\nCreating new %s\r\n\r\n", "FOLDER.FD");
    console.printMessage("WARNING: Board %d (%s) already used\a\r\n", 3, "A");
    // Nothing is left of this text once both ends are stripped, yet it still makes a line with its
    // mark and time.
    console.printMessage("\r\n\a\r\n");
    // The leading \x01 goes, but the tab inside stays. The two bytes above 127 must stay too,
    // although a signed char holds them as negative numbers that compare as less than a blank.
    console.printMessage("\x01mid\tdle \x8e\x99");
    EXPECT_EQ(logText().substr(before.size()),
              "/  9.05.03  Creating new FOLDER.FD\r\n"
              "/  9.05.03  WARNING: Board 3 (A) already used\r\n"
              "/  9.05.03  \r\n"
              "/  9.05.03  mid\tdle \x8e\x99\r\n");
}

TEST_F(LogTest, OnlyPrintMessageAndPrintFileErrorAreLogged) {
    open();
    console.writeConsole("banner\r\n");
    console.printConsole("Error: %s\r\n", "console only");
    console.printMessage("FD  : %3d areas added\r\n", 2);
    console.printStatus(Status::fileError(StatusCode::OpenFailed, 2, "X.FD"));
    // Closing takes the hook off the console, so the message after it is shown and not logged, and
    // does not reach a closed file.
    EXPECT_TRUE(log.closeLog());
    EXPECT_FALSE(console.hasLogHook());
    console.printMessage("after close\r\n");
    EXPECT_EQ(logText(),
              "\r\n----------  Tue 15 Dec 26, ZALVEX\r\n"
              "/  9:05:03  FD  :   2 areas added\r\n"
              "/  9:05:03  Unable to open 'X.FD' : No such file or directory\r\n");
}

// While the log is open others may read it but not write to it, whatever sharing they offer.
// Opening a second log meanwhile says true, keeps the first file and does not create the other;
// once the log is closed, writing is allowed again.
TEST_F(LogTest, HeldDenyWriteWhileOpenAndSecondOpenKeepsFirst) {
    open();
    EXPECT_FALSE(env.open(path(), platform::Access::Write, platform::Share::DenyNone));
    EXPECT_TRUE(env.open(path(), platform::Access::Read, platform::Share::DenyNone));
    EXPECT_TRUE(log.openLog(dir / "OTHER.LOG", '/'));
    EXPECT_FALSE(dir.exists("OTHER.LOG"));
    EXPECT_TRUE(log.closeLog());
    EXPECT_TRUE(env.open(path(), platform::Access::Write, platform::Share::DenyNone));
}

// Between the open that finds no log and the create, another program (the
// tosser) makes the log and writes its lines: making the log keeps them.
TEST(LogCreate, LinesWrittenBetweenTheFailedOpenAndTheCreateStay) {
    // Plays the other program: the real open runs first, and when it fails for the racer's path
    // the file is made before the failure is returned. By the time the log goes on to create the
    // file, it exists with a line in it.
    class RacingEnv final : public kit::TestEnv {
    public:
        using TestEnv::TestEnv;
        std::string racer;  // the log the other program makes
        platform::Result<std::unique_ptr<platform::File>> open(const std::string& path, platform::Access access,
                                                               platform::Share share) override {
            auto file = TestEnv::open(path, access, share);
            // The check for an existing file makes this happen once; a later failure must not
            // overwrite what the log holds by then.
            if (!file && path == racer && !std::filesystem::exists(hostPath(path))) kit::writeFile(hostPath(path), "tosser\r\n");
            return file;
        }
    };
    kit::TempDir dir;
    RacingEnv env;
    env.clock = platform::LocalTime {2026, 12, 15, 9, 5, 3};
    env.racer = dir / "ECHO.LOG";
    std::string out;
    Console console {[&out](std::string_view t) { out.append(t); }};
    Log log(env, console);
    ASSERT_TRUE(log.openLog(env.racer, '/'));
    log.writeLogLine("ours", 0);
    EXPECT_TRUE(log.closeLog());
    // The tosser's line stands first and ours follows. No program name was set, hence no header.
    EXPECT_EQ(dir.read("ECHO.LOG"), "tosser\r\n/  9:05:03  ours\r\n");
    EXPECT_EQ(out, "");
}

// A link put where the log is to be made, between the check and the create,
// is not followed: the file it names is not made.
TEST(LogCreate, ALinkMadeBeforeTheCreateIsNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
    // As in the test above, but what appears after the failed open is a symbolic link to a file
    // that does not exist. A create that followed the link would make that file, which is how the
    // test would notice.
    class RacingEnv final : public kit::TestEnv {
    public:
        using TestEnv::TestEnv;
        std::string racer, elsewhere;
        platform::Result<std::unique_ptr<platform::File>> open(const std::string& path, platform::Access access,
                                                               platform::Share share) override {
            auto file = TestEnv::open(path, access, share);
            std::error_code ec;
            // The error code overload keeps a failure to make the link from throwing out of open.
            if (!file && path == racer && !std::filesystem::is_symlink(hostPath(path)))
                std::filesystem::create_symlink(elsewhere, hostPath(path), ec);
            return file;
        }
    };
    kit::TempDir dir;
    RacingEnv env;
    env.racer = dir / "ECHO.LOG";
    env.elsewhere = dir / "ELSEWHERE";
    std::string out;
    Console console {[&out](std::string_view t) { out.append(t); }};
    Log log(env, console);
    // Opening has to fail here and not fall back to the link's target, and the log must then count
    // as not open.
    EXPECT_FALSE(log.openLog(env.racer, '/'));
    EXPECT_FALSE(dir.exists("ELSEWHERE"));
    EXPECT_FALSE(log.isOpen());
#endif
}

// A failed open is told on the console, worded like other file errors, and leaves no hook behind.
// Lines written afterwards are dropped without complaint, and closing says false because there was
// nothing to close.
TEST_F(LogTest, UnopenableLogIsReportedAndNothingIsLogged) {
    const std::string bad = dir / "missing/dir/FD.LOG";
    EXPECT_FALSE(log.openLog(bad, '/'));
    EXPECT_EQ(out, "Unable to open '" + bad + "' : No such file or directory\r\n");
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(console.hasLogHook());
    log.writeLogLine("ignored", 0);
    EXPECT_FALSE(log.closeLog());  // closing a log that never opened
}

// Header and first line leave in one write: a run stopped between two writes
// (a kill, a full disk) never leaves a header without its line, nor half a line.
TEST(LogWrites, EachLineWithItsHeaderIsOneWrite) {
    kit::TempDir dir;
    kit::FaultEnv env(dir.path());
    env.clock = platform::LocalTime {2026, 12, 15, 9, 5, 3};
    // One write succeeds and the next fails. Had header and line been two writes, the line would
    // be the one missing; as it is, the header and the whole first line are in the file and the
    // second message is lost.
    env.fail(kit::FileOp::Write, "FD.LOG").after = 1;  // the second write fails
    std::string out;
    Console console {[&out](std::string_view t) { out.append(t); }};
    Log log {env, console};
    const std::string name = "ZALVEX";
    ASSERT_TRUE(log.openLog(dir / "FD.LOG", '/'));
    log.setLogProgramName(name);
    console.printMessage("FD  : Added   %s\r\n", "FIDO.SYSOP");
    console.printMessage("RA  : Added   %s\r\n", "Sysop chat");
    EXPECT_EQ(dir.read("FD.LOG"), "\r\n----------  Tue 15 Dec 26, ZALVEX\r\n/  9:05:03  FD  : Added   FIDO.SYSOP\r\n");
    EXPECT_FALSE(log.writeError().isOk());
}

// A disk that fills up in the middle of a write: the file takes `room` bytes
// more, then fails as the system's file does, telling standard error itself.
class FillingEnv final : public kit::TestEnv {
public:
    using TestEnv::TestEnv;
    // Shared by the files this environment wraps, and used up as they are written to.
    std::size_t room = 0;
    bool sayError = true;  // else the last write takes part and says nothing
    // Counts attempts, those that take no byte included.
    int writes = 0;

protected:
    std::unique_ptr<platform::File> wrapFile(std::unique_ptr<platform::File> file, const std::string& path,
                                             bool) override {
        return std::make_unique<Filling>(std::move(file), *this, path);
    }

private:
    // Passes everything but write on to the real file. Seeking and truncating have to work even
    // when the disk is full, since cutting off a half line depends on them. It refers to its
    // environment, which therefore must outlive the file.
    class Filling final : public platform::File {
    public:
        Filling(std::unique_ptr<platform::File> inner, FillingEnv& env, std::string path)
            : inner_(std::move(inner)), env_(env), path_(std::move(path)) {}
        Result<std::size_t> read(void* b, std::size_t n) override { return inner_->read(b, n); }
        Result<std::size_t> write(const void* b, std::size_t n) override {
            ++env_.writes;
            // Takes what still fits. With 47 bytes of room, a write of 75 puts 47 into the file
            // and leaves no room for later ones.
            const std::size_t put = std::min(n, env_.room);
            env_.room -= put;
            if (put > 0)
                if (auto done = inner_->write(b, put); !done) return done;
            // With sayError off, a short count is returned as a success, as a system's write may
            // do; the next attempt then takes 0 bytes, still without an error.
            if (put == n || !env_.sayError) return put;
            // The diagnostic is reported here, before the failure is returned, so the log must add
            // its own remark to that line and not print a second one.
            env_.report({platform::FileDiagnostic::Action::Write, path_, "/host/FD.LOG", "No space left on device"});
            return Status::fileError(StatusCode::WriteFailed, platform::doserr::Unmapped, {},
                                     "No space left on device");
        }
        Result<platform::FileOffset> seek(platform::FileOffset o) override { return inner_->seek(o); }
        Result<platform::FileOffset> seekEnd() override { return inner_->seekEnd(); }
        Status truncateHere() override { return inner_->truncateHere(); }
        Status sync() override { return inner_->sync(); }
        Status close() override { return inner_->close(); }

    private:
        std::unique_ptr<platform::File> inner_;
        FillingEnv& env_;
        std::string path_;
    };
};

TEST(LogWrites, TheFirstFailedWriteStopsTheLogWithOneLineAndNoHalfLine) {
    const std::string old = "a line of the tosser\r\n";
    const std::string header = "\r\n----------  Tue 15 Dec 26, ZALVEX\r\n";
    const std::string first = "/  9:05:03  FD  : Added   FIDO.SYSOP\r\n";
    struct Case {
        const char* what;
        std::size_t room;
        bool sayError;
        std::string log;     // the log afterwards
        std::string stderrLine;
    };
    const Case cases[] = {
        {"no room at all", 0, true, old,
         "zalvex: cannot write 'FD.LOG' (/host/FD.LOG): No space left on device; no more lines are logged in this run"},
        {"room for half the first line", header.size() + 10, true, old,
         "zalvex: cannot write 'FD.LOG' (/host/FD.LOG): No space left on device; no more lines are logged in this run"},
        {"room for the first line and part of the second", header.size() + first.size() + 5, true,
         old + header + first,
         "zalvex: cannot write 'FD.LOG' (/host/FD.LOG): No space left on device; no more lines are logged in this run"},
        {"a write that takes part and says nothing", header.size() + 3, false, old,
         "zalvex: cannot write 'FD.LOG': the system took no byte of a write; no more lines are logged in this run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::TempDir dir;
        dir.write("FD.LOG", old);
        FillingEnv env(dir.path());
        env.clock = platform::LocalTime {2026, 12, 15, 9, 5, 3};
        std::vector<std::string> lines;
        env.diagnostic = [&lines](const platform::FileDiagnostic& d) { lines.push_back(d.line()); };
        std::string out;
        Console console {[&out](std::string_view t) { out.append(t); }};
        Log log {env, console};
        const std::string name = "ZALVEX";
        ASSERT_TRUE(log.openLog("FD.LOG", '/'));
        log.setLogProgramName(name);
        // The room is set after opening and just before the messages, so it is measured from the
        // first logged byte.
        env.room = c.room;
        env.sayError = c.sayError;
        console.printMessage("FD  : Added   %s\r\n", "FIDO.SYSOP");
        console.printMessage("RA  : Added   %s\r\n", "Sysop chat");
        const int writes = env.writes;
        // Ten more messages must not cause a single attempt, even if room had come free again: the
        // first failure ends logging for the run.
        for (int i = 0; i < 10; ++i) console.printMessage("FD  : Removed %s\r\n", "OLD.AREA");
        EXPECT_EQ(env.writes, writes) << "no write after the failure";
        EXPECT_FALSE(log.writeError().isOk());
        // Closing itself succeeds; the failure to write remains readable in writeError.
        EXPECT_TRUE(log.closeLog());
        EXPECT_EQ(dir.read("FD.LOG"), c.log);
        EXPECT_EQ(lines, std::vector<std::string> {c.stderrLine});
    }
}

}  // namespace
}  // namespace zalvex::support
