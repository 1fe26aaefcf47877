// Speed and memory of whole runs over large area databases, against the cost
// of the I/O they cannot avoid.
//
//   run_bench [--zalvex PATH] [--baseline OTHER_ZALVEX] [--no-floor] [--compare OLD_ZALVEX]
//             [--repeat K] [--keep DIR] [N...]
//
// For each N (default 1000 10000 100000 200000) it builds one mail-system
// tree with every target enabled: N areas (1-60 links each, 25% board areas,
// 65% directory areas, 10% pass-through), a FOLDER.FD with a folder for about
// half of them plus 5% stale ones, 200 MESSAGES.RA records, [FrontDoor]
// sorted by name, [RemoteAccess] and ten TAGlists with different templates,
// eight of them sorted, each with 20 ORDER lines and a GROUP SKIP.
//
// Then, K times (default 3) each on a fresh copy of the tree, it runs zalvex
// and measures the I/O floor with ordinary tools: every input file read with
// `cat` to /dev/null, then as many bytes as the run wrote, each output size
// written with `head -c` into a file of its own and flushed with `sync FILE`.
// It also measures a raw floor, the same I/O as system calls in this process
// (1 MiB reads and writes, one fsync per file), which has no process start-up
// and no small writes. It prints the best run time (and its CPU time), the
// best of each floor, the ratios, t(200k)/t(100k) and the peak RSS of the run
// (wait4 of a child started with posix_spawn, so that none of this process's
// memory is counted) against the bytes written.
//
// --baseline times OTHER_ZALVEX beside it: each of the K rounds runs both
// builds on fresh copies of the same tree, the two in turn first, and a
// second line gives the other build's best figures and the ratios of the
// two (wall, CPU, peak RSS). --no-floor leaves the floors out.
// --compare runs OLD_ZALVEX on another fresh copy and checks that both runs
// gave the same console bytes, exit code and output files.
// --keep DIR leaves a copy of the tree of the last N in DIR for profiling.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/bbs_files.h"
#include "files/folder_files.h"
#include "files/system_files.h"
#include "frontdoor/folder_record.h"
#include "scratch_dir.h"
#include "support/text.h"
#include "tosser/area_record.h"

using namespace zalvex;
namespace fs = std::filesystem;

namespace {

// ---- The tree ----

// Folders for the 200 boards and for the first `directoryFolders` directory
// areas, then `stale` folders no area asks for.
std::string folderFile(const std::vector<files::AreaFields>& areas, int directoryFolders, int stale) {
    std::string bytes;
    for (int board = 1; board <= 200; ++board) {
        frontdoor::FolderRecord f;
        f.setBoard(static_cast<std::uint8_t>(board));
        f.setFolderFlags(frontdoor::kBoardFolder);
        f.setTitle("Board " + std::to_string(board));
        bytes += files::folderBytes(f);
    }
    int made = 0;
    for (const auto& a : areas) {
        if (made == directoryFolders) break;
        if (a.board != 0 || a.path.empty()) continue;
        frontdoor::FolderRecord f;
        f.setPath(a.path);
        f.setTitle("old title");
        bytes += files::folderBytes(f);
        ++made;
    }
    for (int i = 0; i < stale; ++i) {
        frontdoor::FolderRecord f;
        f.setPath("C:\\STALE\\" + std::to_string(i) + "\\");
        f.setTitle("stale " + std::to_string(i));
        bytes += files::folderBytes(f);
    }
    return bytes;
}

struct Random {
    std::mt19937 engine;
    explicit Random(std::uint32_t seed) : engine(seed) {}
    int below(int n) { return static_cast<int>(engine() % static_cast<std::uint32_t>(n)); }
};

const char* const kPrefixes[] = {"FIDO", "ZONE2", "NET280", "LOCAL", "PROG", "ADULT", "SCI", "HAM"};
const char* const kWords[] = {"Talk", "news", "Programming", "chat", "Questions", "Sysops", "DOS",
                              "files", "Trading", "Weather", "Politics", "Music"};

files::AreaFields makeArea(int i, Random& rnd) {
    files::AreaFields a;
    char name[64];
    std::snprintf(name, sizeof name, "%s.%s%d", kPrefixes[rnd.below(8)], kWords[rnd.below(12)], i);
    a.name = support::upperCopy(name);
    a.comment = std::string(kWords[rnd.below(12)]) + " and " + kWords[rnd.below(12)] + " area " + std::to_string(i);
    if (rnd.below(20) == 0) a.comment += "  ";  // trailing blanks the template trims
    a.group = static_cast<char>('A' + rnd.below(26));
    int kind = rnd.below(20);
    if (kind < 5) {
        a.board = static_cast<std::uint8_t>(1 + rnd.below(200));
    } else if (kind < 18) {
        a.path = "C:\\MSGS\\" + std::string(name).substr(0, 30) + "\\";
    } else {
        a.flags = tosser::AreaRecord::kPassthru;
    }
    int links = 1 + rnd.below(60);
    for (int k = 0; k < links; ++k) {
        support::NetAddress link;
        link.zone = static_cast<std::uint16_t>(rnd.below(10) == 0 ? 1 : 2);
        link.net = static_cast<std::uint16_t>(280 + rnd.below(8));
        link.node = static_cast<std::uint16_t>(1 + rnd.below(400));
        link.point = static_cast<std::uint16_t>(rnd.below(10) == 0 ? 1 + rnd.below(20) : 0);
        a.links.push_back(link);
    }
    return a;
}

struct ListFields {
    const char* format;
    const char* sort;  // nullptr: no SORT line
    const char* options;
};

const ListFields kLists[10] = {
    {"#N - #c", "NAME", ""},
    {"#n#t30#e", "TITLE", "POINTINFO\n"},
    {"#N#r#c", "COMMENT", ""},
    {"#G #N #b", "BOARD", "PASSTHRU\n"},
    {"#p", "PATH", ""},
    {"#e", "GROUP", "PASSTHRU\nNOZONEINFO\n"},
    {"#N #d #c", "NAME", "FIRSTLINE Areas of this system\n"},
    {"#b #N#t40#c", "TITLE", "HEADER HEADER.TXT\n"},
    {"#N #P", nullptr, ""},
    {"#c #e", nullptr, "PASSTHRU\nPOINTINFO\n"},
};

std::string configText(const std::vector<files::AreaFields>& areas, Random& rnd) {
    std::string cfg = "NOLOG\nGROUPNAME A Alpha group\nGROUPNAME B Beta\nGROUPNAME Q Questions\n";
    auto orderLines = [&](int count) {
        std::string lines;
        for (int k = 0; k < count; ++k) {
            if (k % 7 == 6) {
                lines += "ORDER NO.SUCH.AREA" + std::to_string(k) + "\n";
            } else {
                lines += "ORDER " + areas[static_cast<std::size_t>(rnd.below(static_cast<int>(areas.size())))].name + "\n";
            }
        }
        return lines;
    };
    cfg += "[FrontDoor]\nSORT NAME\n" + orderLines(20) + "GROUP Z SKIP\n";
    cfg += "[RemoteAccess]\n";
    for (int n = 0; n < 10; ++n) {
        const ListFields& l = kLists[n];
        cfg += "[TAGlist]\nFORMAT " + std::string(l.format) + "\n";
        if (l.sort) cfg += "SORT " + std::string(l.sort) + "\n";
        cfg += l.options;
        cfg += "OUTFILE C:\\LISTS\\LIST" + std::to_string(n) + ".TXT\n";
        cfg += orderLines(20);
        cfg += "GROUP " + std::string(1, static_cast<char>('A' + 2 * n)) + " SKIP\n";
    }
    return cfg;
}

// A mail-system tree laid out as a DOS drive C: (ZALVEX_DRIVE_C points at
// it): C:\FD\ holds SETUP.FD, ECHOMAIL.RV, the area database and FOLDER.FD,
// C:\RA\ CONFIG.RA and MESSAGES.RA; the program runs in work/.
struct Tree {
    bench::ScratchDir dir;
    std::vector<files::AreaFields> areas;
    std::map<std::string, std::string> env;  // the child's whole environment
};

void buildTree(Tree& tree, int n) {
    Random rnd(12345u + static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) tree.areas.push_back(makeArea(i, rnd));
    const auto& dir = tree.dir;
    for (const char* sub : {"c/FD", "c/UTIL", "c/LISTS", "c/RA", "work"}) dir.makeDir(sub);

    files::SetupFields setup;
    setup.systemPath = "C:\\FD\\";
    setup.mailerLogFile = "C:\\FD\\FD.LOG";
    setup.addresses[0] = {2, 280, 1, 0};
    setup.addresses[1] = {2, 280, 2, 0};
    setup.addresses[2] = {1, 100, 5, 0};
    setup.originLines[0] = "The first origin line";
    setup.originLines[1] = "The second origin line";
    dir.write("c/FD/SETUP.FD", bench::toString(files::buildMailerSetup(setup)));
    files::EchomailFields echomail;
    echomail.netmailPath = "C:\\FD\\NETMAIL\\";
    echomail.logFile = "C:\\FD\\ECHO.LOG";
    dir.write("c/FD/ECHOMAIL.RV", bench::toString(files::buildEchomailConfig(echomail)));
    {
        std::vector<tosser::AreaRecord> records;
        records.reserve(tree.areas.size());
        for (const auto& a : tree.areas) records.push_back(files::makeArea(a));
        files::AreaDatabaseOptions options;
        options.entriesPerBlock = 20;
        options.order = files::StorageOrder::Shuffled;
        auto db = files::buildAreaDatabase(records, options);
        dir.write("c/FD/AREAFILE.FD", bench::toString(db.data));
        dir.write("c/FD/AREAFILE.FDX", bench::toString(db.index));
    }
    dir.write("work/ZALVEX.CFG", files::dosText(configText(tree.areas, rnd)));
    dir.write("work/HEADER.TXT", files::dosText("Area list of a benchmark system\n\n"));
    files::BbsConfigFields bbs;
    bbs.revision = 0x0250;  // RemoteAccess 2.50: boards found by area number
    bbs.addresses[0] = {2, 280, 1, 0};
    dir.write("c/RA/CONFIG.RA", bench::toString(files::buildBbsConfig(bbs)));
    dir.write("c/RA/MESSAGES.RA", files::messageAreaFile(std::vector<files::MessageArea>(200)));
    dir.write("c/FD/FOLDER.FD", folderFile(tree.areas, n / 2 - 200, n / 20));
    tree.env = {{"ZALVEX_DRIVE_C", dir / "c"}, {"FD", "C:\\FD"}, {"RA", "C:\\RA"}};
    // What the runs need of the areas is in the files now.
    std::vector<files::AreaFields>().swap(tree.areas);
}

// ---- Runs ----

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> filesUnder(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The target files a run writes, relative to the tree.
bool isOutput(const std::string& rel) {
    return rel == "c/FD/FOLDER.FD" || rel == "c/RA/MESSAGES.RA" || rel == "c/RA/MESSAGES.RDX" ||
           rel.rfind("c/LISTS/", 0) == 0;
}

struct RunMeasure {
    int exitCode = -1;
    std::string console;  // stdout
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the run
    long peakKiB = 0;
    std::map<std::string, std::uintmax_t> outputs;  // file -> size
    std::uintmax_t outputBytes = 0;
};

struct ChildResult {
    int exitCode = -1;
    std::string out, err;
    double seconds = 0, cpuSeconds = 0;
    long peakKiB = 0;
};

// Runs `program` in `workDir` with exactly `env`, standard output and error
// to files of their own. The peak RSS that wait4 gives counts this process's
// own size at the start of the child too; GNU time, a small process, starts
// the program itself and reports the program's own peak.
ChildResult runChild(const std::string& program, const std::string& workDir,
                     const std::map<std::string, std::string>& env, const fs::path& scratch) {
    const std::string outPath = (scratch / "stdout").string(), errPath = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    static const bool viaTime = ::access("/usr/bin/time", X_OK) == 0;
    const std::string peakPath = (scratch / "peak").string();
    std::vector<std::string> args = {"/usr/bin/time", "-o", peakPath, "-f", "%M", program};
    if (!viaTime) args = {program};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    ChildResult r;
    const double start = now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "run_bench: cannot start %s\n", program.c_str());
        return r;
    }
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.seconds = now() - start;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakKiB = usage.ru_maxrss;
    if (viaTime) {
        r.peakKiB = std::atol(bench::readFile(peakPath).c_str());
        fs::remove(peakPath);
    }
    r.out = bench::readFile(outPath);
    r.err = bench::readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

// Runs the program on a copy of the tree.
RunMeasure runZalvex(const std::string& program, const Tree& tree, const fs::path& copy) {
    auto env = tree.env;
    env["ZALVEX_DRIVE_C"] = (copy / "c").string();
    ChildResult run = runChild(program, (copy / "work").string(), env, copy.parent_path());
    RunMeasure m;
    m.exitCode = run.exitCode;
    m.console = std::move(run.out);
    m.seconds = run.seconds;
    m.cpuSeconds = run.cpuSeconds;
    m.peakKiB = run.peakKiB;
    for (const auto& rel : filesUnder(copy)) {
        if (!isOutput(rel)) continue;
        auto size = fs::file_size(copy / rel);
        m.outputs[rel] = size;
        m.outputBytes += size;
    }
    return m;
}

// The floor with ordinary tools: `cat` of every input to /dev/null, then for
// each output size `head -c SIZE /dev/zero` into a file of its own and
// `sync FILE`, all in one shell.
double toolsFloor(const fs::path& copy, const std::vector<std::string>& inputs,
                  const std::map<std::string, std::uintmax_t>& outputs) {
    fs::create_directories(copy / "floor");
    std::string script = "cd '" + copy.string() + "' && cat";
    for (const auto& rel : inputs) script += " '" + rel + "'";
    script += " > /dev/null";
    int k = 0;
    for (const auto& [rel, size] : outputs) {
        std::string target = "floor/" + std::to_string(k++);
        script += " && head -c " + std::to_string(size) + " /dev/zero > " + target + " && sync " + target;
    }
    double start = now();
    int status = std::system(script.c_str());
    double seconds = now() - start;
    if (status != 0) std::fprintf(stderr, "run_bench: the tools floor failed (status %d)\n", status);
    fs::remove_all(copy / "floor");
    return seconds;
}

// The raw floor: reads every input file to nothing, then writes files of the
// run's output sizes in 1 MiB pieces, each flushed with fsync.
double rawFloor(const fs::path& copy, const std::vector<std::string>& inputs,
              const std::map<std::string, std::uintmax_t>& outputs) {
    std::vector<char> buffer(1 << 20, 'x');
    fs::create_directories(copy / "floor");
    double start = now();
    for (const auto& rel : inputs) {
        int fd = ::open((copy / rel).c_str(), O_RDONLY);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    int k = 0;
    for (const auto& [rel, size] : outputs) {
        fs::path target = copy / "floor" / std::to_string(k++);
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        std::uintmax_t left = size;
        while (left > 0) {
            std::size_t piece = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buffer.size()));
            if (::write(fd, buffer.data(), piece) != static_cast<ssize_t>(piece)) break;
            left -= piece;
        }
        ::fsync(fd);
        ::close(fd);
    }
    return now() - start;
}

std::string fileBytes(const fs::path& p) { return bench::readFile(p); }

// Same console, exit code and output files from both programs.
bool compareRuns(const std::string& program, const std::string& old, const Tree& tree, const fs::path& base) {
    fs::path a = base / "new", b = base / "old";
    fs::copy(tree.dir.path(), a, fs::copy_options::recursive);
    fs::copy(tree.dir.path(), b, fs::copy_options::recursive);
    RunMeasure ma = runZalvex(program, tree, a);
    RunMeasure mb = runZalvex(old, tree, b);
    bool same = ma.exitCode == mb.exitCode && ma.outputs == mb.outputs &&
                ma.console == mb.console;
    for (const auto& [rel, size] : ma.outputs)
        if (same && fileBytes(a / rel) != fileBytes(b / rel)) {
            std::printf("  differs: %s\n", rel.c_str());
            same = false;
        }
    std::printf("  compare with %s: %s (exit %d/%d, %zu output files)\n", old.c_str(),
                same ? "identical" : "DIFFERENT", ma.exitCode, mb.exitCode, ma.outputs.size());
    fs::remove_all(a);
    fs::remove_all(b);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = ZALVEX_BINARY;
    std::string compare, keep, baseline;
    int repeat = 3;
    bool floors = true;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--zalvex" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (arg == "--no-floor") {
            floors = false;
        } else if (arg == "--compare" && i + 1 < argc) {
            compare = argv[++i];
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            sizes.push_back(std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr, "usage: run_bench [--zalvex PATH] [--baseline OTHER] [--no-floor] [--compare OLD] "
                                 "[--repeat K] [--keep DIR] [N...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {1000, 10000, 100000, 200000};

    std::printf("%8s %9s %9s %7s %9s %7s %9s %10s %10s %12s %s\n", "areas", "run s", "floor s", "ratio", "raw s",
                "raw x", "cpu s", "peak MiB", "out MiB", "0.75out+32", "exit");
    std::map<int, double> best;
    bool allSame = true;
    for (int n : sizes) {
        Tree tree;
        buildTree(tree, n);
        bench::ScratchDir scratch;
        std::vector<std::string> inputs;
        for (const auto& rel : filesUnder(tree.dir.path()))
            if (rel.rfind("c/LISTS/", 0) != 0) inputs.push_back(rel);

        RunMeasure bestRun, bestBase;
        double bestFloor = 0;
        double bestRaw = 0;
        fs::path copy = fs::path(scratch.path()) / "run";
        // Each measure starts on a copy whose writing is done, so that
        // neither waits for the copy's pages to reach the disk.
        auto freshCopy = [&] {
            fs::remove_all(copy);
            fs::copy(tree.dir.path(), copy, fs::copy_options::recursive);
            ::sync();
        };
        auto timeRun = [&](const std::string& zalvex, RunMeasure& bestOf, int r) {
            freshCopy();
            RunMeasure m = runZalvex(zalvex, tree, copy);
            if (r == 0 || m.seconds < bestOf.seconds) bestOf = m;
            return m;
        };
        for (int r = 0; r < repeat; ++r) {
            // The two builds take turns at running first.
            if (!baseline.empty() && r % 2 == 1) timeRun(baseline, bestBase, r);
            RunMeasure m = timeRun(program, bestRun, r);
            if (!baseline.empty() && r % 2 == 0) timeRun(baseline, bestBase, r);
            if (!floors) continue;
            freshCopy();
            double raw = rawFloor(copy, inputs, m.outputs);
            freshCopy();
            double floor = toolsFloor(copy, inputs, m.outputs);
            if (r == 0 || floor < bestFloor) bestFloor = floor;
            if (r == 0 || raw < bestRaw) bestRaw = raw;
        }
        fs::remove_all(copy);
        best[n] = bestRun.seconds;
        double outMiB = static_cast<double>(bestRun.outputBytes) / (1 << 20);
        std::printf("%8d %9.3f %9.3f %7.2f %9.3f %7.2f %9.3f %10.1f %10.1f %12.1f %d\n", n, bestRun.seconds,
                    bestFloor, floors ? bestRun.seconds / bestFloor : 0.0, bestRaw,
                    floors ? bestRun.seconds / bestRaw : 0.0, bestRun.cpuSeconds,
                    static_cast<double>(bestRun.peakKiB) / 1024, outMiB, 0.75 * outMiB + 32, bestRun.exitCode);
        if (!baseline.empty()) {
            std::printf("%8s %9.3f %9s %7s %9s %7s %9.3f %10.1f %10.1f %12s %d  (baseline)\n", "", bestBase.seconds,
                        "", "", "", "", bestBase.cpuSeconds, static_cast<double>(bestBase.peakKiB) / 1024,
                        static_cast<double>(bestBase.outputBytes) / (1 << 20), "", bestBase.exitCode);
            std::printf("%8s wall %.3f  cpu %.3f  peak RSS %.3f  (this build / baseline, best of %d)\n", "",
                        bestRun.seconds / bestBase.seconds, bestRun.cpuSeconds / bestBase.cpuSeconds,
                        static_cast<double>(bestRun.peakKiB) / static_cast<double>(bestBase.peakKiB), repeat);
        }
        std::fflush(stdout);
        if (!compare.empty()) allSame = compareRuns(program, compare, tree, scratch.path()) && allSame;
        if (!keep.empty()) {
            fs::remove_all(keep);
            fs::copy(tree.dir.path(), keep, fs::copy_options::recursive);
        }
    }
    if (best.count(100000) && best.count(200000))
        std::printf("t(200000)/t(100000) = %.2f\n", best[200000] / best[100000]);
    return allSame ? 0 : 1;
}
