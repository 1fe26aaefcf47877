// Hints on standard error in the host's own words: how FD and RA are set
// at its prompt, and which variable maps a drive the run did not find.
#include <gtest/gtest.h>

#include "kit/mail_tree.h"

namespace zalvex {
namespace {

TEST(HostWords, HintsSayHowToSetTheVariableOnThisHost) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> set;  // "" erases
        std::string config;
        std::string says;   // standard error holds it
        std::string lacks;  // and not this, when given
    };
#ifdef _WIN32
    const std::string cNotMapped =
        " (drive C: is not mapped: set ZALVEX_DRIVE_C to its directory when the DOS programs' C: is not Windows's)\n";
    const Case cases[] = {
        {"FD not set", {{"FD", ""}}, "\n", "set FD to the mailer's directory, for example: set FD=C:\\FD\n", "FD='"},
        {"RA not set", {}, "[RemoteAccess]\n", "set RA to the BBS's directory, for example: set RA=C:\\RA\n", "RA='"},
        // Windows's own C: has no directory FD: a DOS box's drive, not mapped.
        {"C: not mapped, C:\\FD missing", {{"ZALVEX_DRIVE_C", ""}}, "\n",
         "zalvex: cannot open 'C:\\FD\\SETUP.FD' (C:\\FD\\SETUP.FD): ", ""},
        {"C: not mapped, the hint", {{"ZALVEX_DRIVE_C", ""}}, "\n", cNotMapped, ""},
        // A file missing at the root of Windows's own C: is just missing ...
        {"Windows's C:, nothing mapped", {{"ZALVEX_DRIVE_C", ""}, {"FD", "C:\\"}}, "\n",
         "zalvex: cannot open 'C:\\SETUP.FD' (C:\\SETUP.FD): ", "is not mapped"},
        // ... unless another drive is mapped: then the tree is a DOS box's.
        {"Windows's C:, D: mapped", {{"ZALVEX_DRIVE_C", ""}, {"FD", "C:\\"}, {"ZALVEX_DRIVE_D", "C:\\"}}, "\n",
         cNotMapped, ""},
    };
#else
    const std::string cNotMapped = ": drive C: is not mapped: set ZALVEX_DRIVE_C to its directory\n";
    const Case cases[] = {
        {"FD not set", {{"FD", ""}}, "\n", "set FD to the mailer's directory, for example FD='C:\\FD'\n", "set FD="},
        {"RA not set", {}, "[RemoteAccess]\n", "set RA to the BBS's directory, for example RA='C:\\RA'\n", "set RA="},
        {"C: not mapped", {{"ZALVEX_DRIVE_C", ""}}, "\n", "zalvex: cannot open 'C:\\FD\\SETUP.FD'" + cNotMapped, ""},
        {"C: not mapped, D: mapped", {{"ZALVEX_DRIVE_C", ""}, {"FD", "C:\\"}, {"ZALVEX_DRIVE_D", "/"}}, "\n",
         "zalvex: cannot open 'C:\\SETUP.FD'" + cNotMapped, ""},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::MailTree tree;
        tree.config = c.config;
        for (const auto& [name, value] : c.set) {
            if (value.empty())
                tree.env.erase(name);
            else
                tree.env[name] = value;
        }
        auto r = tree.run();
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (!c.lacks.empty()) {
            EXPECT_EQ(r.err.find(c.lacks), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace zalvex
