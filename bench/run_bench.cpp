// Speed and memory of whole runs over large area databases.
//
//   run_bench [areas...]      (default: 1000 10000 100000)
//
// Builds a mail-system tree with that many areas (boards 1-200, the rest
// directory areas with links), a FOLDER.FD holding a folder for every area
// plus some stale ones, and a configuration with [FrontDoor], [RemoteAccess]
// and two sorted area lists with ORDER lines; then runs the built zalvex on
// it and prints the wall time and the peak memory of the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontdoor/folder_record.h"
#include "kit/folder_files.h"
#include "kit/mail_tree.h"
#include "remoteaccess/bbs_config.h"
#include "support/bytes.h"

using namespace zalvex;

namespace {

std::vector<std::uint8_t> bbsConfig() {
    auto image = remoteaccess::BbsConfig::blank();
    image.setRevision(0x0250);
    image.setSystemPath("C:\\RA\\");
    image.setAddress(0, support::NetAddress {2, 280, 1, 0});
    return image.bytes;
}

void bench(int areas) {
    kit::MailTree tree;
    std::string folders;
    for (int i = 0; i < areas; ++i) {
        kit::AreaSpec a;
        char name[32];
        std::snprintf(name, sizeof name, "AREA.%06d", (i * 7919) % areas);
        a.name = name;
        a.comment = "Benchmark area " + std::to_string(i);
        a.group = static_cast<char>('A' + i % 26);
        if (i < 200) {
            a.board = static_cast<std::uint8_t>(i + 1);
        } else {
            a.path = "C:\\MSGS\\" + std::to_string(i) + "\\";
        }
        a.links = {{2, 280, static_cast<std::uint16_t>(1 + i % 50), 0}, {2, 281, 7, 0}};
        frontdoor::FolderRecord f;
        if (a.board) {
            f.setBoard(a.board);
            f.setFolderFlags(frontdoor::kBoardFolder);
        } else {
            f.setPath(a.path);
        }
        f.setTitle("old title");
        folders += kit::folderBytes(f);
        tree.areas.push_back(std::move(a));
    }
    for (int i = 0; i < areas / 100; ++i) {
        frontdoor::FolderRecord f;
        f.setPath("C:\\STALE\\" + std::to_string(i) + "\\");
        f.setTitle("stale " + std::to_string(i));
        folders += kit::folderBytes(f);
    }
    tree.databaseOptions.entriesPerBlock = 20;
    tree.databaseOptions.order = kit::StorageOrder::Shuffled;
    tree.config = kit::dosText(
        "NOLOG\n[FrontDoor]\nSORT NAME\nORDER AREA.000007\n[RemoteAccess]\n"
        "[TAGlist]\nSORT COMMENT\nFORMAT #N#t30#c#t70#b #e\nOUTFILE C:\\LISTS\\ALL.LST\nORDER AREA.000100\n"
        "[TAGlist]\nSORT BOARD\nFORMAT #n - #c\nOUTFILE C:\\LISTS\\BOARDS.LST\n");
    tree.dir.makeDir("c/LISTS");
    tree.dir.makeDir("c/RA");
    kit::writeFile(tree.c("RA\\CONFIG.RA"), kit::toString(bbsConfig()));
    kit::writeFile(tree.c("RA\\MESSAGES.RA"), std::string(224 * 200, '\0'));
    tree.write();
    kit::writeFile(tree.c("FD\\FOLDER.FD"), folders);
    tree.env["RA"] = "C:\\RA";

    if (const char* keep = std::getenv("RUN_BENCH_KEEP")) {
        // A copy of the tree for profiling by hand.
        std::filesystem::remove_all(keep);
        std::filesystem::copy(tree.dir.path(), keep, std::filesystem::copy_options::recursive);
    }
    auto start = std::chrono::steady_clock::now();
    auto result = tree.runAsIs();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("areas %7d  exit %3d  %.3f s  peak memory of the largest run so far %ld KiB\n", areas,
                result.exitCode, seconds, usage.ru_maxrss);
    if (result.exitCode != 0) std::printf("%s\n", result.out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 100000};
    for (int n : sizes) bench(n);
}
