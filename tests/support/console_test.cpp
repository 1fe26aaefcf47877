/*
 * Checks what the console shows against what it hands to the log. Every test reads two records of
 * the same calls: the text that reached the sink, and the strings that reached the log hook. The
 * ways of printing differ in whether they are logged and whether quiet mode holds them back, and
 * the tests pin down both. The table of error texts is checked first, since file errors are worded
 * from it.
 */
#include <gtest/gtest.h>

#include "support/console.h"

namespace zalvex::support {
namespace {

// Both the sink and the hook hold this object's address, so a Captured must stay where it was
// made; a copy's console would go on writing into the first one.
struct Captured {
    std::string out;
    std::vector<std::string> logged;
    Console console {[this](std::string_view t) { out.append(t); }};
    Captured() {
        console.setLogHook([this](const std::string& t, char mark) {
            // Mark 0 means the line brings no mark of its own and leaves the choice to the log.
            EXPECT_EQ(mark, 0);
            logged.push_back(t);
        });
    }
};

// Numbers without a text of their own fall back to "Error n", within the low range (3) as well as
// at its end (232, 233, 255); 1001 has a text although it lies far above them.
TEST(ErrorText, CoversEveryRow) {
    const std::pair<int, const char*> rows[] = {
        {2, "No such file or directory"}, {4, "Too many open files"}, {5, "Access denied"},
        {6, "Bad file number"}, {8, "Not enough memory"}, {22, "Invalid function number"},
        {80, "File already exists"}, {1001, "Can't execute"}, {232, "Error 232"}, {233, "Error 233"},
        {255, "Error 255"}, {3, "Error 3"},
    };
    for (const auto& [n, text] : rows) EXPECT_EQ(errorText(n), text) << n;
}

// printStatus adds the line end for the console alone. A printMessage text, by contrast, reaches
// the hook with the line end it was given.
TEST(Messages, FileErrorIsShownWithLineEndAndLoggedWithout) {
    Captured c;
    c.console.printStatus(Status::fileError(StatusCode::OpenFailed, 2, "FOLDER.FD"));
    c.console.printStatus(Status::outOfMemory());
    EXPECT_EQ(c.out,
              "Unable to open 'FOLDER.FD' : No such file or directory\r\n"
              "Unable to allocate sufficient memory\r\n");
    EXPECT_EQ(c.logged, (std::vector<std::string> {"Unable to open 'FOLDER.FD' : No such file or directory",
                                                   "Unable to allocate sufficient memory"}));
}

// An argument holding %s or %n is copied and not expanded again, and printText takes no format at
// all. Area names come from users' files, so a second expansion would read arguments that do not
// exist.
TEST(Messages, DataNeverActsAsAFormat) {
    Captured c;
    c.console.printMessage("%s: Added   %s\r\n", "FD  ", "100% %s %n");
    c.console.printText("50% %d\r\n");
    EXPECT_EQ(c.out, "FD  : Added   100% %s %n\r\n50% %d\r\n");
}

TEST(Messages, ConsoleOnlyTextsAreNotLogged) {
    Captured c;
    c.console.writeConsole("banner\r\n");
    c.console.printConsole("--- Fatal DBX error at %lu ---", 1030ul);
    EXPECT_TRUE(c.logged.empty());
    // Without a hook a message still reaches the console; it is just not logged.
    c.console.clearLogHook();
    c.console.printMessage("after close\r\n");
    EXPECT_TRUE(c.logged.empty());
    EXPECT_EQ(c.out, "banner\r\n--- Fatal DBX error at 1030 ---after close\r\n");
}

// Runs the same calls loud and quiet. Quiet drops the banner and the printReport line and nothing
// else, while the log gets the same five entries both times. The configuration error and the DBX
// line are shown in both modes but appear in neither log.
TEST(Messages, QuietConsoleShowsOnlyWarningsAndErrorsAndLogsAll) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        Captured c;
        c.console.setQuiet(quiet);
        c.console.writeConsole("banner\r\n");
        c.console.printReport("%s: Added   %s\r\n", "FD  ", "ECHO");
        c.console.printMessage("WARNING: Board %d (%s) already used\a\r\n", 3, "DUPE");
        c.console.printText("Internal buffer area to small, output line truncated\r\n");
        c.console.printStatus(Status::fileError(StatusCode::OpenFailed, 2, "LOG"));
        c.console.printStatus(Status::configError("Error: Missing text, line: 2\r\n"));
        c.console.printConsole("--- Fatal DBX error at %lu ---", 0ul);
        c.console.printOutOfMemory();
        const std::string problems =
            "WARNING: Board 3 (DUPE) already used\a\r\n"
            "Internal buffer area to small, output line truncated\r\n"
            "Unable to open 'LOG' : No such file or directory\r\n"
            "Error: Missing text, line: 2\r\n"
            "--- Fatal DBX error at 0 ---"
            "Unable to allocate sufficient memory\r\n";
        EXPECT_EQ(c.out, quiet ? problems : "banner\r\nFD  : Added   ECHO\r\n" + problems);
        // The log is the same either way.
        EXPECT_EQ(c.logged, (std::vector<std::string> {"FD  : Added   ECHO\r\n",
                                                       "WARNING: Board 3 (DUPE) already used\a\r\n",
                                                       "Internal buffer area to small, output line truncated\r\n",
                                                       "Unable to open 'LOG' : No such file or directory",
                                                       "Unable to allocate sufficient memory"}));
    }
}

}  // namespace
}  // namespace zalvex::support
