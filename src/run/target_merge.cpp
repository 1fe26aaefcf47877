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
               bool useAka, bool useOrigin) {
    switch (slot.kind()) {
        case TargetKind::FrontDoor:
            frontdoor::fillFolder(state.folders, area, settings, expand(state, area, slot), useAka, useOrigin);
            break;
        case TargetKind::RemoteAccess: {
            remoteaccess::MessageAreaContext ctx {state.mailerAddresses, state.originLines, state.bbsAddresses,
                                                  state.echomail.netmailBoard()};
            remoteaccess::fillMessageArea(state.messageAreas, area, settings, expand(state, area, slot), useAka,
                                          useOrigin, ctx);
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

// Whether the slot has an entry for the area, which becomes its current one;
// a list has none to find.
bool findEntry(RunState& state, const tosser::AreaRecord& area, TargetSlot slot) {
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

void mergeArea(RunState& state, tosser::AreaRecord& area, TargetSlot slot) {
    const bool found = findEntry(state, area, slot);
    const config::SettingsRecord& settings = selectSettings(state, area, slot);
    const bool ra = slot.kind() == TargetKind::RemoteAccess;
    if (ra && state.messageAreas.jamIndex) {
        // A JAM area is the BBS's alone: the board stays out of MESSAGES.RA,
        // said once unless the settings leave the area out anyway.
        if (settings.skip()) return;
        const std::size_t index = *state.messageAreas.jamIndex;
        state.console.printMessage("WARNING: Board %d (%s) left out, record %zu holds JAM area %s\a\r\n",
                                   static_cast<int>(area.board()), area.name().c_str(), index + 1,
                                   state.messageAreas.entries[index].record.name().c_str());
        state.console.hostNote("board " + std::to_string(area.board()) + " of " + area.name() +
                               " falls on a JAM area of the BBS, which ZALVEX leaves as it is; give the area "
                               "another board in the tosser, or SKIP it in [RemoteAccess]");
        return;
    }
    if (settings.skip()) {
        // The free record found for a new area is left all zero.
        if (ra && !found) remoteaccess::clearMessageArea(state.messageAreas);
        return;
    }
    const config::Target& t = state.target(slot);
    if (found) {
        fillEntry(state, area, slot, settings, t.has(config::UseAka), t.has(config::UseOrigin));
        ++state.counted(slot).updated;
        return;
    }
    // A new entry takes the area's address number and origin whatever the
    // target's AKA and ORIGIN say.
    if (slot.kind() == TargetKind::FrontDoor) frontdoor::addFolder(state.folders, area, state.current);
    if (ra) remoteaccess::prepareNewMessageArea(state.messageAreas, area);
    fillEntry(state, area, slot, settings, true, true);
    if (slot.isList()) return;  // a list counts the lines it writes instead
    const std::string name =
        ra ? remoteaccess::currentName(state.messageAreas) : frontdoor::currentTitle(state.folders);
    state.console.printReport("%s: Added   %s\r\n", t.label.c_str(), name.c_str());
    ++state.counted(slot).added;
}

}  // namespace zalvex::run
