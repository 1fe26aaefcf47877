// Target merge: for one area and one target, find the target's entry, then
// refresh it or add a new one. The kind-specific work is the folder file's,
// the message area file's or the area list's; the flow is shared.
#include "arealist/line_template.h"
#include "run/run_state.h"

namespace zalvex::run {

using config::TargetKind;

namespace {

arealist::TemplateContext templateContext(RunState& state, int slot) {
    const auto& t = state.target(slot);
    arealist::TemplateContext ctx;
    ctx.format = t.format;
    ctx.zoneInfo = t.has(config::ZoneInfo);
    ctx.pointInfo = t.has(config::PointInfo);
    ctx.lineWidth = slot < 2 ? 40 : 255;
    ctx.areaClass = state.current;
    ctx.groupNames = &state.config.groupNames;
    return ctx;
}

std::string expand(RunState& state, tosser::AreaRecord& area, int slot) {
    std::size_t size = slot < 2 ? 41 : 256;
    return arealist::expandTemplate(size, area, templateContext(state, slot), state.console);
}

}  // namespace

const config::SettingsRecord& selectSettings(RunState& state, const tosser::AreaRecord& area, int slot) {
    const auto& t = state.target(slot);
    if (const auto* s = t.areaOverride(area.name())) return *s;
    std::uint8_t group = area.group();
    if (group >= 'A' && group <= 'Z') {
        const auto& g = t.groupSettings[static_cast<std::size_t>(group - 'A')];
        if (g.defined()) return g;
    }
    return t.defaultSettings;
}

bool findTargetEntry(RunState& state, tosser::AreaRecord& area, int slot) {
    switch (config::kindOf(slot)) {
        case TargetKind::FrontDoor: return frontdoor::findFolder(state.folders, area, state.current);
        case TargetKind::RemoteAccess: return remoteaccess::findMessageArea(state.messageAreas, area, state.console);
        case TargetKind::AreaList: return false;
    }
    return false;
}

bool fillTargetEntry(RunState& state, tosser::AreaRecord& area, int slot) {
    const config::SettingsRecord& settings = selectSettings(state, area, slot);
    if (settings.skip()) return false;
    auto& t = state.target(slot);
    bool useAka = t.has(config::UseAka);
    bool useOrigin = t.has(config::UseOrigin);
    switch (config::kindOf(slot)) {
        case TargetKind::FrontDoor:
            frontdoor::fillFolder(state.folders, area, settings, expand(state, area, slot), useAka, useOrigin);
            break;
        case TargetKind::RemoteAccess: {
            remoteaccess::MessageAreaContext ctx {&state.mailerAddresses, &state.originLines, &state.bbsAddresses,
                                                  state.echomail.netmailBoard()};
            remoteaccess::fillMessageArea(state.messageAreas, area, settings, expand(state, area, slot), useAka,
                                          useOrigin, ctx);
            break;
        }
        case TargetKind::AreaList: {
            std::string line = expand(state, area, slot);
            state.staging = arealist::makeAreaListEntry(area, std::move(line));
            break;
        }
    }
    ++t.counters.updated;
    return true;
}

void addTargetEntry(RunState& state, tosser::AreaRecord& area, int slot) {
    auto& t = state.target(slot);
    const std::uint16_t remembered = t.options;
    t.set(config::UseAka, true);
    t.set(config::UseOrigin, true);
    const TargetKind kind = config::kindOf(slot);
    switch (kind) {
        case TargetKind::FrontDoor: frontdoor::addFolder(state.folders, area, state.current); break;
        case TargetKind::RemoteAccess: remoteaccess::prepareNewMessageArea(state.messageAreas, area); break;
        case TargetKind::AreaList: state.staging = arealist::AreaListEntry {}; break;
    }
    const bool filled = fillTargetEntry(state, area, slot);
    t.set(config::UseAka, remembered & config::UseAka);
    t.set(config::UseOrigin, remembered & config::UseOrigin);
    if (!filled) {
        if (kind == TargetKind::FrontDoor) frontdoor::undoAddFolder(state.folders);
        if (kind == TargetKind::RemoteAccess) remoteaccess::undoNewMessageArea(state.messageAreas);
        return;
    }
    --t.counters.updated;
    switch (kind) {
        case TargetKind::FrontDoor:
            state.console.printMessage("%s: Added   %s\r\n", t.label.c_str(),
                                       frontdoor::currentTitle(state.folders).c_str());
            ++t.counters.added;
            break;
        case TargetKind::RemoteAccess:
            state.console.printMessage("%s: Added   %s\r\n", t.label.c_str(),
                                       remoteaccess::currentName(state.messageAreas).c_str());
            ++t.counters.added;
            break;
        case TargetKind::AreaList: state.list(slot).push_back(std::move(state.staging)); break;
    }
}

}  // namespace zalvex::run
