// ECHOMAIL.RV of any bytes, read from the system directory, every field read.
#include "fuzz/fuzz_support.h"
#include "tosser/echomail_config.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    dir.put("ECHOMAIL.RV", data, size);
    auto& env = dir.env;

    auto config = tosser::readEchomailConfig(env, dir.slashed());
    // Refused input is an ordinary outcome here, so the field reads are skipped and only the
    // leftover check runs.
    if (config) {
        (void)config->boardAreas();
        (void)config->directoryAreas();
        // Equality passes, because a text may fill its whole field; only a longer one aborts.
        fuzz::require(config->netmailPath().size() <= tosser::EchomailConfig::kNetmailPathWidth,
                      "netmailPath outgrows its field");
        fuzz::require(config->logFile().size() <= tosser::EchomailConfig::kLogFileWidth, "logFile outgrows its field");
        (void)config->netmailBoard();
    }
    // Runs after failed reads too, so an error path that leaves an extra file aborts.
    dir.expectOnly({"ECHOMAIL.RV"});
    return 0;
}
