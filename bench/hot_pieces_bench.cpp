// Google Benchmark of the pieces a large run spends its time in: the index
// walk over the area database, the template expansion, the merge of one area
// into twelve targets, and the sort of a list. Built, not run by the tests:
//
//   build/hot_pieces_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arealist/area_list.h"
#include "arealist/line_template.h"
#include "files/system_files.h"
#include "platform/env.h"
#include "run/run_state.h"
#include "scratch_dir.h"
#include "support/console.h"
#include "tosser/area_database.h"

using namespace zalvex;

namespace {

// An area with `links` links spread over a few nets, as a busy system has.
tosser::AreaRecord sampleArea(int i, int links) {
    files::AreaFields a;
    a.name = "FIDO.AREA" + std::to_string(i);
    // The two trailing blanks give the template something to trim.
    a.comment = "A benchmark area number " + std::to_string(i) + "  ";
    a.path = "C:\\MSGS\\AREA" + std::to_string(i) + "\\";
    a.group = static_cast<char>('A' + i % 26);
    // Every third area gets a board from 1 to 200, which fits the byte; the others get 0. Area
    // 1234 leaves remainder 1, so its board is 0, while area 3 gets board 4. Board areas keep
    // their path too.
    a.board = static_cast<std::uint8_t>(i % 3 == 0 ? 1 + i % 200 : 0);
    // Neighbouring links differ in net, cycling through 280 to 284, and nodes rise by 7. With 60
    // links the last is 2:284/414.
    for (int k = 0; k < links; ++k)
        a.links.push_back({2, static_cast<std::uint16_t>(280 + k % 5), static_cast<std::uint16_t>(1 + k * 7), 0});
    return files::makeArea(a);
}

// These areas have no links, comment, group or board, so the index walk handles small records.
std::vector<files::AreaFields> sampleAreas(int n) {
    std::vector<files::AreaFields> areas;
    for (int i = 0; i < n; ++i) {
        files::AreaFields a;
        a.name = "FIDO.AREA" + std::to_string(i);
        a.path = "C:\\MSGS\\AREA" + std::to_string(i) + "\\";
        areas.push_back(a);
    }
    return areas;
}

// The database is built and written once, outside the timed loop. An iteration covers opening,
// walking to the end and closing.
void indexWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    bench::ScratchDir dir;
    std::vector<tosser::AreaRecord> records;
    for (const auto& a : sampleAreas(n)) records.push_back(files::makeArea(a));
    files::AreaDatabaseOptions options;
    options.entriesPerBlock = 20;
    options.order = files::StorageOrder::Shuffled;
    auto db = files::buildAreaDatabase(records, options);
    dir.write("FD/AREAFILE.FD", bench::toString(db.data));
    dir.write("FD/AREAFILE.FDX", bench::toString(db.index));
    auto env = platform::makeSystemEnv();
    for (auto _ : state) {
        // A new system object for each iteration keeps state held in it from carrying over to the
        // next walk.
        tosser::DbxSystem dbx(*env);
        if (!tosser::openAreaDatabase(dbx, dir / "FD/"))
            state.SkipWithError("cannot open the area database");
        tosser::AreaRecord area;
        int count = 0;
        for (;;) {
            auto step = tosser::nextArea(dbx, area);
            if (!step || *step != tosser::DbxStep::Found) break;
            ++count;
        }
        (void)tosser::closeAreaDatabase(dbx);
        benchmark::DoNotOptimize(count);
    }
    // One item is one area, so the reported rate is areas per second.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(indexWalk)->Arg(10000)->Unit(benchmark::kMillisecond);

// The format is parsed once up front, so only expansion is timed, along with copying the sample
// and making fresh texts.
void templateExpansion(benchmark::State& state, const char* format) {
    support::Console console([](std::string_view) {});
    const arealist::LineTemplate parsed(format);
    arealist::TemplateContext ctx;
    ctx.format = &parsed;
    ctx.pointInfo = true;
    // Set by hand because no classification runs here; it fits the sample, as area 1234 has a path
    // and board 0.
    ctx.areaClass.isDirectoryArea = true;
    const tosser::AreaRecord sample = sampleArea(1234, 30);
    // Kept outside the loop so that its storage can be reused between expansions.
    std::string line;
    for (auto _ : state) {
        tosser::AreaRecord area = sample;
        arealist::AreaTexts texts;  // each area's read afresh
        // The texts die with each iteration, so the context must be pointed at the new ones before
        // expanding.
        ctx.texts = &texts;
        arealist::expandTemplateInto(line, arealist::kListOutputSize, area, ctx, console);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK_CAPTURE(templateExpansion, name_comment, "#N - #c");
BENCHMARK_CAPTURE(templateExpansion, links_30, "#n#t30#e");
BENCHMARK_CAPTURE(templateExpansion, right_part, "#N#r#c");

// One area into FrontDoor (an empty folder list) and ten lists.
void mergePerArea(benchmark::State& state) {
    auto env = platform::makeSystemEnv();
    support::Console console([](std::string_view) {});
    run::RunState run(*env, console);
    run::setTargetDefaults(run);
    const char* formats[] = {"#N - #c", "#n#t30#e", "#N#r#c", "#G #N #b", "#p", "#e", "#N #d #c", "#b #N#t40#c", "#N #P", "#c #e"};
    for (config::TargetSlot slot : config::TargetSlot::all()) {
        if (slot.kind() == config::TargetKind::RemoteAccess) continue;
        auto& t = run.target(slot);
        t.options |= config::Enabled;
        // The list number indexes the ten formats, so it must stay within 0 to 9.
        if (slot.isList()) t.format = formats[slot.listNumber()];
    }
    std::vector<tosser::AreaRecord> areas;
    // Link counts run from 1 to 60 and repeat; area 999 gets 40.
    for (int i = 0; i < 1000; ++i) areas.push_back(sampleArea(i, 1 + i % 60));
    tosser::EchomailConfig echomail;
    echomail.setBoardAreas(true);
    echomail.setDirectoryAreas(true);
    std::size_t next = 0;
    for (auto _ : state) {
        tosser::AreaRecord area = areas[next++ % areas.size()];
        // This must come before the slot loop: acceptsArea is given no area, so it depends on what
        // classification left in the run state.
        run::classifyArea(run, area, echomail);
        for (config::TargetSlot slot : config::TargetSlot::all())
            if (run.target(slot).enabled() && run::acceptsArea(run, slot)) run::mergeArea(run, area, slot);
        // The counter has already moved on, so the first clearing follows 100000 areas, or 100
        // passes over the sample. Its cost is timed.
        if (next % 100000 == 0) {
            // Keep memory bounded over long runs.
            for (auto& list : run.lists) list.clear();
            run.areaKeys.clear();
            run.folders.clear();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(mergePerArea);

void sortList(benchmark::State& state) {
    const auto sortKey = static_cast<std::uint16_t>(state.range(0));
    // The fixed seed gives every run the same input order, so timings of different sort keys
    // compare.
    std::mt19937 rnd(1);
    arealist::AreaKeys keys;
    arealist::AreaList filled;
    support::Console console([](std::string_view) {});
    arealist::AreaTexts texts;
    const arealist::LineTemplate parsed("#N - #c");
    arealist::TemplateContext ctx;
    ctx.format = &parsed;
    ctx.texts = &texts;
    for (int i = 0; i < 100000; ++i) {
        // Numbers are drawn with repeats possible, so the sort can meet equal names.
        tosser::AreaRecord area = sampleArea(static_cast<int>(rnd() % 1000000), 0);
        keys.startArea();
        // One texts object serves all the areas, so it is restarted for each before measuring, and
        // the keys are taken from it afterwards.
        texts.startArea();
        arealist::measureTemplate(area, ctx, console);
        filled.add(keys.keysOf(area, texts));
    }
    // The lines the writer keeps for a list sorted by them.
    if (sortKey == config::ByTitle) {
        const arealist::ListWriteOptions options {sortKey, nullptr, {}, {}, {}, {}, &parsed};
        // Done before timing, so building the lines does not count towards the sort.
        for (auto& e : filled.entries()) filled.setLine(e, arealist::lineOf(e, keys, options));
    }
    const auto entries = filled.entries();
    for (auto _ : state) {
        // Restores the unsorted order; otherwise later iterations would sort a sorted list. This
        // copy is timed too.
        filled.entries() = entries;
        arealist::sortAreaList(filled, keys, sortKey);
        benchmark::DoNotOptimize(filled.entries().data());
    }
    // Must match the number of areas added above.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(sortList)->ArgName("sortKey")->DenseRange(config::ByTitle, config::ByGroup)->Unit(benchmark::kMillisecond);

}  // namespace
