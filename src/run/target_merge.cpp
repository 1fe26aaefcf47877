// Target merge: for one area and one target, find the target's entry, then
// refresh it or add a new one. The kind-specific work is the folder file's,
// the message area file's or the area list's; the flow and the counting are
// shared.
#include "arealist/line_template.h"
#include "run/run_state.h"

namespace zalvex::run {

namespace {

// How the slot's template is expanded for the current area.
arealist::TemplateContext contextOf(RunState& state, TargetSlot slot) {
    const auto& t = state.target(slot);
    arealist::TemplateContext ctx;
    ctx.format = &state.templateOf(slot);
    ctx.zoneInfo = t.has(config::ZoneInfo);
    ctx.pointInfo = t.has(config::PointInfo);
    // A folder title or a message area name holds 40 characters, a list line 255.
    ctx.lineWidth = slot.isList() ? arealist::kListLineWidth : arealist::kTitleLineWidth;
    ctx.areaClass = state.current;
    ctx.groupNames = &state.config.groupNames;
    ctx.texts = &state.areaTexts;
    return ctx;
}

// A folder title or message area name; one that expands to nothing takes
// the area's name, as a reader skips a folder without a title and the BBS
// takes an area without a name for a free record. Notes the texts the
// expansion trimmed in the record, which the list keys taken afterwards show.
// The line is the state's, made again by the next expansion.
const std::string& expand(RunState& state, tosser::AreaRecord& area, TargetSlot slot) {
    std::string& line = state.title;
    const arealist::TemplateContext ctx = contextOf(state, slot);
    state.areaKeys.noteTrimmed(arealist::expandTemplateInto(line, ctx.lineWidth + 1, area, ctx, state.console));
    if (line.empty()) line.assign(area.nameText().substr(0, arealist::kTitleLineWidth));
    return line;
}

// Fills the slot's current entry from the area; a list gets a new entry.
void fillEntry(RunState& state, tosser::AreaRecord& area, TargetSlot slot, const config::SettingsRecord& settings,
               FillOptions options) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor:
            frontdoor::fillFolder(state.folders, area, settings, expand(state, area, slot), options.useAka,
                                  options.useOrigin);
            break;
        case TargetKind::RemoteAccess: {
            remoteaccess::MessageAreaContext ctx {&state.mailerAddresses, &state.originLines, &state.bbsAddresses,
                                                  state.echomail.netmailBoard()};
            remoteaccess::fillMessageArea(state.messageAreas, area, settings, expand(state, area, slot),
                                          options.useAka, options.useOrigin, ctx);
            break;
        }
        case TargetKind::AreaList: {
            // The line itself is made when the list is written, from the
            // same texts; what its expansion prints and trims happens now.
            const arealist::TemplateContext ctx = contextOf(state, slot);
            state.areaKeys.noteTrimmed(arealist::measureTemplate(area, ctx, state.console, state.listShape(slot)));
            state.list(slot).add(state.areaKeys.keysOf(area, state.areaTexts, state.current));
            break;
        }
    }
}

}  // namespace

const config::SettingsRecord& selectSettings(const RunState& state, const tosser::AreaRecord& area, TargetSlot slot) {
    const auto& t = state.target(slot);
    if (!t.areaSettings.empty())
        if (const auto* s = t.areaOverride(area.name())) return *s;
    std::uint8_t group = area.group();
    if (group >= 'A' && group <= 'Z') {
        const auto& g = t.groupSettings[static_cast<std::size_t>(group - 'A')];
        if (g.defined()) return g;
    }
    return t.defaultSettings;
}

bool findTargetEntry(RunState& state, const tosser::AreaRecord& area, TargetSlot slot) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor: return frontdoor::findFolder(state.folders, area, state.current);
        case TargetKind::RemoteAccess: {
            auto found = remoteaccess::findMessageArea(state.messageAreas, area);
            if (!found) endRunWith(state, found.status());  // only memory that ran out
            return *found;
        }
        case TargetKind::AreaList: return false;
    }
    return false;
}

bool fillTargetEntry(RunState& state, tosser::AreaRecord& area, TargetSlot slot, FillOptions options) {
    const config::SettingsRecord& settings = selectSettings(state, area, slot);
    if (settings.skip()) return false;
    fillEntry(state, area, slot, settings, options);
    return true;
}

bool addTargetEntry(RunState& state, tosser::AreaRecord& area, TargetSlot slot) {
    const config::SettingsRecord& settings = selectSettings(state, area, slot);
    if (settings.skip()) {
        // The free record found for the area is left all zero.
        if (slot.kind() == TargetKind::RemoteAccess) remoteaccess::clearMessageArea(state.messageAreas);
        return false;
    }
    const FillOptions newEntry {true, true};
    const std::string& label = state.target(slot).label;
    switch (slot.kind()) {
        case TargetKind::FrontDoor:
            frontdoor::addFolder(state.folders, area, state.current);
            fillEntry(state, area, slot, settings, newEntry);
            state.console.printReport("%s: Added   %s\r\n", label.c_str(),
                                       frontdoor::currentTitle(state.folders).c_str());
            break;
        case TargetKind::RemoteAccess:
            remoteaccess::prepareNewMessageArea(state.messageAreas, area);
            fillEntry(state, area, slot, settings, newEntry);
            state.console.printReport("%s: Added   %s\r\n", label.c_str(),
                                       remoteaccess::currentName(state.messageAreas).c_str());
            break;
        case TargetKind::AreaList:
            fillEntry(state, area, slot, settings, newEntry);
            break;
    }
    return true;
}

void mergeArea(RunState& state, tosser::AreaRecord& area, TargetSlot slot) {
    RunCounters& counted = state.counted(slot);
    const bool found = findTargetEntry(state, area, slot);
    if (slot.kind() == TargetKind::RemoteAccess && state.messageAreas.jamIndex) {
        // A JAM area is the BBS's alone: the board stays out of MESSAGES.RA,
        // said once unless the settings leave the area out anyway.
        if (selectSettings(state, area, slot).skip()) return;
        const std::size_t index = *state.messageAreas.jamIndex;
        state.console.printMessage("WARNING: Board %d (%s) left out, record %zu holds JAM area %s\a\r\n",
                                   static_cast<int>(area.board()), area.name().c_str(), index + 1,
                                   state.messageAreas.entries[index].record.name().c_str());
        state.console.hostNote("board " + std::to_string(area.board()) + " of " + area.name() +
                               " falls on a JAM area of the BBS, which ZALVEX leaves as it is; give the area "
                               "another board in the tosser, or SKIP it in [RemoteAccess]");
        return;
    }
    if (found) {
        const config::Target& t = state.target(slot);
        if (fillTargetEntry(state, area, slot, FillOptions {t.has(config::UseAka), t.has(config::UseOrigin)}))
            ++counted.updated;
    } else if (addTargetEntry(state, area, slot) && !slot.isList()) {
        // A list counts the lines it writes instead.
        ++counted.added;
    }
}

}  // namespace zalvex::run
