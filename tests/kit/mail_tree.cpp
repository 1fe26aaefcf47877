/*
 * Keeps a mail system as plain fields: the constructor fills in defaults, a test changes what it
 * needs, and only write() turns the fields into files. run() writes first, so changes made before
 * it take effect. runAsIs() starts the program on whatever the directory already holds, which
 * suits a test that has altered the files by hand.
 */
#include "kit/mail_tree.h"

namespace zalvex::kit {

MailTree::MailTree() {
    setup.systemPath = "C:\\FD\\";
    setup.mailerLogFile = "C:\\FD\\FD.LOG";
    setup.addresses[0] = {2, 280, 1, 0};
    setup.addresses[1] = {2, 280, 2, 0};
    setup.addresses[2] = {1, 100, 5, 0};
    setup.originLines[0] = "The first origin line";
    setup.originLines[1] = "The second origin line";
    echomail.options = tosser::EchomailConfig::kBoardAreas | tosser::EchomailConfig::kDirectoryAreas;
    echomail.netmailPath = "C:\\FD\\NETMAIL\\";
    echomail.netmailBoard = 0;
    echomail.logFile = "C:\\FD\\ECHO.LOG";
    // This value is a host path, while FD below is a DOS path that resolves through it to c/FD
    // under the temporary directory.
    env["ZALVEX_DRIVE_C"] = dir / "c";
    env["FD"] = "C:\\FD";
    dir.makeDir("c/FD");
    dir.makeDir("c/UTIL");
    dir.makeDir("work");
}

std::string MailTree::c(const std::string& dosRelative) const {
    std::string p = dosRelative;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    return dir / ("c/" + p);  // the TempDir's own separators
}

void MailTree::write() const {
    writeFile(c("FD\\SETUP.FD"), toString(buildMailerSetup(setup)));
    writeFile(c("FD\\ECHOMAIL.RV"), toString(buildEchomailConfig(echomail)));
    std::vector<tosser::AreaRecord> records;
    for (const auto& a : areas) records.push_back(makeArea(a));
    auto db = buildAreaDatabase(records, databaseOptions);
    writeFile(c("FD\\AREAFILE.FD"), toString(db.data));
    writeFile(c("FD\\AREAFILE.FDX"), toString(db.index));
    // An empty config writes nothing, and it does not remove a ZALVEX.CFG left by an earlier
    // write().
    if (!config.empty()) writeFile(workDir() + "/ZALVEX.CFG", config);
}

RunOptions MailTree::options(const std::vector<std::string>& args) const {
    RunOptions options;
    options.workDir = workDir();
    options.args = args;
    options.env = env;
    options.argv0 = argv0;
    return options;
}

RunResult MailTree::runAsIs(const std::vector<std::string>& args) const { return kit::run(options(args)); }

RunResult MailTree::run(const std::vector<std::string>& args) const {
    write();
    return runAsIs(args);
}

}  // namespace zalvex::kit
