// CONFIG.RA of any bytes, read from the current directory, every field read;
// the system path written back through its setter reads the same.
#include <string>

#include "fuzz/fuzz_support.h"
#include "remoteaccess/bbs_config.h"

using namespace zalvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    dir.put("CONFIG.RA", data, size);
    auto& env = dir.env;

    auto config = remoteaccess::readBbsConfig(env);
    if (config) {
        fuzz::require(config->bytes.size() <= remoteaccess::BbsConfig::kSize, "more bytes than the record");
        (void)config->revision();
        for (int i = -1; i <= remoteaccess::BbsConfig::kAddresses; ++i) (void)config->address(i);
        std::string path = config->systemPath();
        fuzz::require(path.size() < remoteaccess::BbsConfig::kSystemPathWidth, "systemPath outgrows its field");
        remoteaccess::BbsConfig copy = *config;
        copy.setSystemPath(path);
        fuzz::require(copy.systemPath() == path, "systemPath does not read back");
    }
    dir.expectOnly({"CONFIG.RA"});
    return 0;
}
