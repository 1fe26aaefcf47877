// The area database of any bytes: AREAFILE.FD and AREAFILE.FDX opened as the
// run opens them and walked key by key to the end or the first failure, then
// the index alone walked forwards again after last() and first().
//
// The input is a 16-bit little-endian length, that many bytes of the data
// file (fewer when the input ends), and the index file after them.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tosser/area_database.h"
#include "tosser/dbx_index.h"

using namespace zalvex;

namespace {

// More steps than any index file of fuzzing size holds: the walk went round.
constexpr int kMostSteps = 1 << 20;

void walkIndexAlone(platform::Env& env, const std::string& path) {
    tosser::DbxBlockCache cache;
    tosser::DbxIndex index(env, cache);
    if (!index.open(path)) return;
    if (index.last() && index.first()) {
        tosser::DbxEntry entry;
        int steps = 0;
        for (;;) {
            auto step = index.next(entry);
            if (!step || *step == tosser::DbxStep::End) break;
            fuzz::require(++steps < kMostSteps, "the index walk does not end");
            fuzz::require(entry.key().size() <= tosser::kDbxMaxKey, "a key longer than its field");
        }
    }
    (void)index.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    fuzz::InputBytes in(data, size);
    const std::size_t dataSize = in.word();
    dir.put("AREAFILE.FD", in.take(dataSize));
    dir.put("AREAFILE.FDX", in.rest(), in.restSize());

    auto& env = dir.env;
    {
        tosser::DbxSystem dbx(env);
        if (tosser::openAreaDatabase(dbx, dir.slashed())) {
            (void)tosser::areaCountHint(dbx);
            tosser::AreaRecord area;
            int steps = 0;
            for (;;) {
                auto step = tosser::nextArea(dbx, area);
                if (!step || *step == tosser::DbxStep::End) break;
                fuzz::require(++steps < kMostSteps, "the area walk does not end");
                (void)area.name();
                (void)area.comment();
            }
            (void)tosser::closeAreaDatabase(dbx);
        }
    }
    walkIndexAlone(env, dir.slashed() + "AREAFILE.FDX");
    dir.expectOnly({"AREAFILE.FD", "AREAFILE.FDX"});
    return 0;
}
