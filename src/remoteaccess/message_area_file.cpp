/*
 * Turns the BBS's MESSAGES.RA into a list, lets the areas of the tosser claim records in it, and
 * prepares the replacement file. A load comes first and decides which records are kept and, in the
 * Numbered layout, which record holds each area number. After that each area goes through a find,
 * which sets the list's current entry; prepare, clear, fill and the name query all act on that
 * entry and need no index of their own. The write comes last: it empties what neither the load nor
 * a fill marked to keep, builds the index from the result and hands back finished files that still
 * wait for their rename.
 */
#include "remoteaccess/message_area_file.h"

#include <algorithm>
#include <new>
#include <optional>

#include "remoteaccess/message_area_index.h"
#include "support/console.h"
#include "support/read_fully.h"
#include "support/replacement_file.h"
#include "support/text.h"

namespace zalvex::remoteaccess {

namespace {

using config::SettingsRecord;
using config::TriState;

constexpr const char* kFileName = "MESSAGES.RA";
constexpr const char* kIndexFileName = "MESSAGES.RDX";

// Clears `mask` in `bits` when the switch is given, and sets it again when
// it is on and the condition holds.
void applySwitch(std::uint8_t& bits, std::uint8_t mask, TriState state, bool condition = true) {
    // Unset leaves the bit as the record has it, so a setting made in the BBS survives when the
    // configuration is silent.
    if (state == TriState::Unset) return;
    // Clearing first means On with a false condition ends as off: bits 0x06, mask 0x04 and a false
    // condition give 0x02.
    bits = static_cast<std::uint8_t>(bits & ~mask);
    if (state == TriState::On && condition) bits = static_cast<std::uint8_t>(bits | mask);
}

// Warns about every KEEP number that the layout cannot hold whole.
void warnKeepNumbers(const std::vector<config::KeepEntry>& keepList, MessageAreaLayout layout,
                     support::Console& console) {
    const bool numbered = layout == MessageAreaLayout::Numbered;
    // The mask gives the number that really counts: KEEP 300 is taken as 44 with 8 bits (300 -
    // 256) but stays 300 with 16, where KEEP 70000 becomes 4464 (70000 - 65536).
    const long mask = numbered ? 0xFFFF : 0xFF;
    for (const auto& k : keepList) {
        // Entries with a path name no board, and 0 stands for no number, so neither can be cut
        // short.
        if (!k.path.empty() || k.number == 0 || (k.number & mask) == k.number) continue;
        console.printMessage("WARNING: KEEP %ld is taken as %s %ld\a\r\n", k.number, numbered ? "area" : "board",
                             k.number & mask);
        console.hostNote("KEEP " + std::to_string(k.number) + " is larger than " + (numbered ? "an area number" : "a board") +
                         " can be (" + std::to_string(mask) + "); only its low " + (numbered ? "16" : "8") +
                         " bits count, so it keeps " + std::to_string(k.number & mask) + ". Correct the KEEP line");
    }
}

// Sets `keep` as loadMessageAreaFile tells; in the Numbered layout it also
// finds the record of each area number.
void markKept(MessageAreaList& list, std::uint8_t netmailBoard, const std::vector<config::KeepEntry>& keepList) {
    const bool numbered = list.layout == MessageAreaLayout::Numbered;
    // Indexed by the board or area number itself, hence one slot more than the highest number;
    // slot 0 stays false, as 0 is no board.
    std::vector<bool> kept(numbered ? 0x10000 : 0x100, false);
    for (const auto& k : keepList) {
        if (!k.path.empty()) continue;
        // An entry made without the number as given has its board alone.
        std::size_t n = numbered && k.number != 0 ? static_cast<std::size_t>(k.number) & 0xFFFF : k.board;
        if (n != 0) kept[n] = true;
    }
    // The netmail board is kept even without a KEEP line for it.
    if (netmailBoard != 0) kept[netmailBoard] = true;
    auto& entries = list.entries;
    if (!numbered) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Boards count from 1 and entries from 0. Positions past 255 have no slot in `kept`,
            // so such a record is kept here only as a JAM area, and in the Classic layout not at
            // all: bit 7 has no meaning there.
            const std::size_t board = i + 1;
            entries[i].keep = (board < kept.size() && kept[board]) ||
                              (list.layout == MessageAreaLayout::Jam && entries[i].record.isJam());
        }
        // recordOfArea stays empty outside the Numbered layout; findMessageArea goes by position
        // there.
        return;
    }
    auto& owner = list.recordOfArea;
    // Sized for every 16-bit number, so a number read from a record can index it without a check.
    owner.assign(0x10000, -1);
    // JAM areas first: a record in use with the same number is no board's
    // then and is emptied.
    for (int pass = 0; pass < 2; ++pass) {
        // The upper bound keeps the index within the int32_t that the table stores.
        for (std::size_t i = 0; i < entries.size() && i <= 0x7FFFFFFF; ++i) {
            const MessageAreaRecord& r = entries[i].record;
            // Pass 0 looks at JAM areas only, pass 1 at the other records in use.
            if (r.isFree() || r.isJam() != (pass == 0)) continue;
            // The first record to ask gets the number. With record 3 an ordinary area and record 7
            // a JAM area, both numbered 12, pass 0 stores index 6 for 12 and pass 1 finds the slot
            // taken, so record 3 loses its keep mark even when 12 is a KEEP number.
            if (r.areaNumber() != 0 && owner[r.areaNumber()] < 0) owner[r.areaNumber()] = static_cast<std::int32_t>(i);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MessageAreaRecord& r = entries[i].record;
        const std::uint16_t n = r.areaNumber();
        // JAM areas are kept whether or not they own their number. Another record needs both: a
        // number that is to be kept, and to be the one holding it.
        entries[i].keep = r.isJam() || (n != 0 && kept[n] && owner[n] == static_cast<std::int32_t>(i));
    }
}

}  // namespace

std::string messageAreaPath(const std::string& bbsSystemPath) {
    return support::withBackslash(bbsSystemPath) + kFileName;
}

support::Status loadMessageAreaFile(MessageAreaList& list, platform::Env& env, const std::string& bbsSystemPath,
                                    std::uint8_t netmailBoard, const std::vector<config::KeepEntry>& keepList,
                                    MessageAreaLayout layout, support::Console& console) {
    using support::Status;
    using support::StatusCode;

    // The list is replaced only after this open succeeds, so an OpenFailed leaves the caller's
    // list as it was; later failures leave it without records.
    auto opened = env.open(messageAreaPath(bbsSystemPath), platform::Access::Read, platform::Share::DenyNone);
    if (!opened) return opened.status().as(StatusCode::OpenFailed, kFileName);
    std::unique_ptr<platform::File> file = std::move(*opened);

    warnKeepNumbers(keepList, layout, console);

    list = MessageAreaList {};
    list.layout = layout;
    const auto records = support::recordsBySize(*file, MessageAreaRecord::kSize, kFileName);
    if (!records) return records.status();
    try {
        // Every record, so that the rewrite loses none; straight into the
        // list, which the size makes room for.
        list.entries.reserve(*records);
        // Entries arrive with keep and claimed both false; markKept below is what saves the first
        // of them from being emptied by the write.
        const auto bytes =
            support::readRecords(*file, MessageAreaRecord::kSize, 32, list.trailing, [&list](const std::uint8_t* r) {
                std::copy_n(r, MessageAreaRecord::kSize, list.entries.emplace_back().record.bytes.begin());
            });
        if (!bytes) {
            // Records read before the failure are dropped: a partial list must not reach the
            // write, which would shorten the file to it.
            list = MessageAreaList {};
            return bytes.status().as(StatusCode::ReadFailed, kFileName);
        }
        (void)file->close();

        // Runs inside the try as well, since its tables allocate memory. It needs the complete
        // list, because a later JAM area can take a number from an earlier record.
        markKept(list, netmailBoard, keepList);
        // Taken before any find can extend the list; the write compares against it to report
        // growth.
        list.loadedCount = list.entries.size();
        if (!list.trailing.empty()) {
            console.printMessage("WARNING: %s has %lld bytes: %lu records and a piece of %u bytes, kept as it is\a\r\n",
                                 kFileName, static_cast<long long>(*bytes),
                                 static_cast<unsigned long>(list.loadedCount),
                                 static_cast<unsigned>(list.trailing.size()));
            console.hostNote(std::string(kFileName) + " is no whole number of " +
                             std::to_string(MessageAreaRecord::kSize) + "-byte records: its last " +
                             std::to_string(list.trailing.size()) +
                             " bytes are no record and are written back after the records as they are. A byte "
                             "lost or added inside the file shifts every record after it: check the message areas "
                             "(zalvex-dump shows them) or restore the file from a backup");
        }
    } catch (const std::bad_alloc&) {
        list = MessageAreaList {};
        return Status::outOfMemory();
    }
    return Status::ok();
}

namespace {

// Extends the list with free records up to `count`.
support::Status growTo(MessageAreaList& list, std::size_t count) {
    if (count <= list.entries.size()) return support::Status::ok();
    try {
        // New entries are all zero, and a zero name length is what makes a record free. When
        // memory runs out the list keeps its old length.
        list.entries.resize(count);
    } catch (const std::bad_alloc&) {
        return support::Status::outOfMemory();
    }
    return support::Status::ok();
}

// Being free is not enough: a fill with an empty name leaves the length byte 0, and only `claimed`
// then stops a second board from getting the same record.
bool takeable(const MessageAreaEntry& entry) { return entry.record.isFree() && !entry.claimed; }

// The record for a board no record holds: the one at its position when it
// is free, else the first free one, else a new one at the end.
support::Result<std::size_t> placeNumbered(MessageAreaList& list, std::size_t board) {
    if (auto grown = growTo(list, board); !grown) return grown;
    if (takeable(list.entries[board - 1])) return board - 1;
    // The search resumes where the last one stopped and only moves forward, which spares a scan
    // from the start for each new board. A record emptied behind this point is not offered by it
    // again. The cursor stays on the record it returns, so one that was found but not filled is
    // offered to the next board.
    auto& from = list.freeFrom;
    while (from < list.entries.size() && !takeable(list.entries[from])) ++from;
    if (from < list.entries.size()) return from;
    if (auto grown = growTo(list, list.entries.size() + 1); !grown) return grown;
    return list.entries.size() - 1;
}

}  // namespace

support::Result<bool> findMessageArea(MessageAreaList& list, const tosser::AreaRecord& area) {
    std::size_t board = area.board();
    // Both are reset before anything can fail, so after an error or a board of 0 the later calls
    // find no current entry and do nothing.
    list.currentIndex.reset();
    list.jamIndex.reset();
    if (board == 0) return false;
    std::size_t index = board - 1;
    if (list.layout == MessageAreaLayout::Numbered) {
        // A list not set up by a Numbered load has no table; the board then counts as held by
        // nobody.
        const std::int32_t owner = board < list.recordOfArea.size() ? list.recordOfArea[board] : -1;
        if (owner >= 0) {
            index = static_cast<std::size_t>(owner);
        } else {
            auto placed = placeNumbered(list, board);
            if (!placed) return placed.status();
            index = *placed;
        }
    } else if (auto grown = growTo(list, board); !grown) {
        return grown;
    }
    // The reference is taken only now, as the growth above may move the entries in memory.
    const MessageAreaRecord& record = list.entries[index].record;
    if (list.layout != MessageAreaLayout::Classic && record.isJam()) {
        // Leaving currentIndex unset is what protects the BBS's JAM area from prepare, clear and
        // fill. The false result alone does not tell this case from a free record; jamIndex does.
        list.jamIndex = index;
        return false;
    }
    // Set for a free record too: false with a current entry means the board can be taken into use,
    // by prepareNewMessageArea and then the fill.
    list.currentIndex = index;
    return !record.isFree();
}

// Fields split in two kinds: number, name, limits and area type are overwritten each time, while
// the others change only where the settings or the two use flags say so. For an existing area the
// rest keeps what the BBS has.
void fillMessageArea(MessageAreaList& list, const tosser::AreaRecord& area, const SettingsRecord& settings,
                     const std::string& name, bool useAka, bool useOrigin, const MessageAreaContext& ctx) {
    MessageAreaEntry* entry = list.current();
    if (entry == nullptr) return;
    MessageAreaRecord& r = entry->record;
    bool links = area.hasLinks();

    // BBS versions from 2.10 on take the area number from this word, not
    // from the record's position; the word after it stays as it was.
    r.setAreaNumber(area.board());
    r.setName(name);
    // From here on placeNumbered passes this record over; the table entry below lets a second find
    // of the same board come back to it instead of taking another one.
    entry->claimed = true;
    if (list.layout == MessageAreaLayout::Numbered && area.board() < list.recordOfArea.size())
        list.recordOfArea[area.board()] = static_cast<std::int32_t>(*list.currentIndex);
    // Origin and address numbers outside the mailer's tables are never used.
    if (useOrigin && area.origin() < ctx.originLines.size()) r.setOriginLine(ctx.originLines[area.origin()]);
    if (useAka && static_cast<std::size_t>(area.akaIndex()) < ctx.mailerAddresses.size()) {
        // The BBS's number for the mailer's address; 0, its main one, when it has none.
        const auto& bbs = ctx.bbsAddresses;
        // Both AKA numbers are positions, but in different tables: an address at position 4 of the
        // mailer's and position 1 of the BBS's is stored as 1.
        const auto found = std::find(bbs.begin(), bbs.end(), ctx.mailerAddresses[area.akaIndex()]);
        r.setAkaIndex(found == bbs.end() ? 0 : static_cast<std::uint8_t>(found - bbs.begin()));
    }

    r.setDayLimit(area.maxDays());
    r.setSecondDayLimit(area.maxDays());
    r.setMsgLimit(area.maxMsgs());

    // Tested before the links, so the netmail board stays netmail even when its area has links.
    if (ctx.netmailBoard != 0 && area.board() == ctx.netmailBoard)
        r.setAreaType(MessageAreaRecord::kNetmail);
    else
        r.setAreaType(links ? MessageAreaRecord::kEchomail : MessageAreaRecord::kLocal);

    // Starts from the record's own bits so that Unset switches keep them; for a new area these are
    // the defaults from prepareNewMessageArea.
    std::uint8_t bits = r.msgAttributes();
    // Echo info needs links and file attach needs their absence. Where that does not hold, On
    // clears the bit just as Off does.
    applySwitch(bits, MessageAreaRecord::kEchoInfo, settings.attr(SettingsRecord::EchoInfo), links);
    applySwitch(bits, MessageAreaRecord::kCombined, settings.bbs(SettingsRecord::Combined));
    applySwitch(bits, MessageAreaRecord::kFileAttach, settings.bbs(SettingsRecord::FileAttach), !links);
    applySwitch(bits, MessageAreaRecord::kSoftCr, settings.bbs(SettingsRecord::SoftCr));
    applySwitch(bits, MessageAreaRecord::kAllowDelete, settings.bbs(SettingsRecord::AllowDelete));
    std::uint8_t bits2 = r.msgAttributes2();
    applySwitch(bits2, MessageAreaRecord::kAllGroups, settings.bbs(SettingsRecord::AllGroups));
    r.setMsgAttributes2(bits2);
    // A set bit 7 would make this record a JAM area once it has a name: the next load from the Jam
    // layout on would keep it as the BBS's own, and a find would refuse it. It can be set here in
    // a Classic record or left over in a free one.
    bits = static_cast<std::uint8_t>(bits & ~MessageAreaRecord::kJam);
    TriState alias = settings.bbs(SettingsRecord::Alias);
    TriState forceHandle = settings.bbs(SettingsRecord::ForceHandle);
    // The two bits are set as a pair, as forced handles imply aliases. Either switch being given
    // resets both: bits 0x28 with only Alias on become 0x08, while ForceHandle on gives 0x28
    // whatever Alias says.
    if (alias != TriState::Unset || forceHandle != TriState::Unset) {
        bits = static_cast<std::uint8_t>(bits & ~(MessageAreaRecord::kAlias | MessageAreaRecord::kForceHandle));
        if (forceHandle == TriState::On)
            bits = static_cast<std::uint8_t>(bits | MessageAreaRecord::kAlias | MessageAreaRecord::kForceHandle);
        else if (alias == TriState::On)
            bits = static_cast<std::uint8_t>(bits | MessageAreaRecord::kAlias);
    }
    r.setMsgAttributes(bits);

    // Only On counts below, and the order is the precedence: read-only beats no replies, which
    // beats the private and public switches. With none of them on, the record's kinds stay as they
    // are.
    bool privateOn = settings.attr(SettingsRecord::PrivateMsgs) == TriState::On;
    bool publicOn = settings.bbs(SettingsRecord::PublicMsgs) == TriState::On;
    if (settings.attr(SettingsRecord::ReadOnly) == TriState::On)
        r.setMsgKinds(MessageAreaRecord::kReadOnlyKinds);
    else if (settings.noReply())
        r.setMsgKinds(MessageAreaRecord::kNoReplies);
    else if (privateOn && publicOn)
        r.setMsgKinds(MessageAreaRecord::kPrivateAndPublic);
    else if (privateOn)
        r.setMsgKinds(MessageAreaRecord::kPrivateOnly);
    else if (publicOn)
        r.setMsgKinds(MessageAreaRecord::kPublicOnly);

    // The level decides for its whole block: flags given without a level are not written, and a
    // given level replaces both flag sets too.
    if (settings.readLevel != config::kLevelNotGiven)
        r.setRead({settings.readLevel, settings.readFlags, settings.readNotFlags});
    if (settings.writeLevel != config::kLevelNotGiven)
        r.setWrite({settings.writeLevel, settings.writeFlags, settings.writeNotFlags});
    if (settings.sysopLevel != config::kLevelNotGiven)
        r.setSysop({settings.sysopLevel, settings.sysopFlags, settings.sysopNotFlags});

    if (settings.age != config::kAgeNotGiven) r.setAge(settings.age);

    // The first group decides for all four. Groups 5 and 7 with the other two not given store
    // group 5 and alternatives 7, 0, 0, so old alternatives do not linger; without a first group
    // nothing changes.
    if (settings.groups[0] != config::kGroupNotGiven) {
        r.setGroup(settings.groups[0]);
        for (int i = 0; i < 3; ++i) {
            std::uint16_t g = settings.groups[static_cast<std::size_t>(i) + 1];
            r.setAltGroup(i, g == config::kGroupNotGiven ? 0 : g);
        }
    }

    // Without this mark the write would empty the record just filled.
    entry->keep = true;
}

void prepareNewMessageArea(MessageAreaList& list, const tosser::AreaRecord& area) {
    MessageAreaEntry* entry = list.current();
    if (entry == nullptr) return;
    MessageAreaRecord& r = entry->record;
    // Free means only a zero name length; the other bytes may still hold an old area's levels,
    // groups or JAM path, which the fill would leave in place. The record stays free, and unkept,
    // until the fill names it.
    r.clear();
    if (area.hasLinks()) {
        r.setMsgKinds(MessageAreaRecord::kPublicOnly);
        // Attributes start as 0x03 with links and 0x02 without; the fill's switches then work on
        // these values.
        r.setMsgAttributes(MessageAreaRecord::kEchoInfo | MessageAreaRecord::kCombined);
    } else {
        r.setMsgKinds(MessageAreaRecord::kPrivateAndPublic);
        r.setMsgAttributes(MessageAreaRecord::kCombined);
    }
}

void clearMessageArea(MessageAreaList& list) {
    // Leaves the keep and claimed marks alone, so an unclaimed record can still go to another
    // board.
    if (MessageAreaEntry* entry = list.current()) entry->record.clear();
}

std::string currentName(const MessageAreaList& list) {
    const MessageAreaEntry* entry = list.current();
    return entry ? entry->record.name() : std::string();
}

std::string messageAreaIndexPath(const std::string& bbsSystemPath) {
    return support::withBackslash(bbsSystemPath) + kIndexFileName;
}

namespace {

// The index of the records as they are written, with one warning per
// record that takes an area number from an earlier one. In the Jam layout a
// record is its position's board: record n keeps number n when it holds it.
MessageAreaIndex indexOf(const MessageAreaList& list, support::Console& console) {
    struct Clash {
        std::uint16_t earlier, later, number;
    };
    MessageAreaIndex index;
    std::vector<Clash> clashes;
    // Record numbers are stored as 16-bit words, so records past 65535 cannot be indexed; the cap
    // also keeps the casts below exact.
    const std::size_t count = std::min(list.entries.size(), MessageAreaIndex::kMaxAreaNumber);
    for (std::size_t i = 0; i < count; ++i) {
        const MessageAreaRecord& record = list.entries[i].record;
        const auto number = static_cast<std::uint16_t>(i + 1);
        // With records 4 and 9 both holding number 6, the first add returns 0 and the second
        // returns 4, which gives the clash 4, 9, 6 and leaves word 6 at 9.
        if (std::uint16_t earlier = index.add(number, record)) clashes.push_back({earlier, number, record.areaNumber()});
    }
    const bool positional = list.layout == MessageAreaLayout::Jam;
    if (positional) {
        // A second pass, since a later record may have overwritten the word in the first: if
        // records 6 and 9 hold number 6, the word goes from 9 back to 6.
        for (std::size_t i = 0; i < count; ++i) {
            const MessageAreaRecord& record = list.entries[i].record;
            const auto number = static_cast<std::uint16_t>(i + 1);
            if (!record.isFree() && record.areaNumber() == number) index.setRecordOf(number, number);
        }
    }
    // Reported only now because the pass above can change which record wins.
    for (const Clash& c : clashes) {
        console.printMessage("WARNING: %s records %d and %d both hold area number %d\r\n", kFileName,
                             static_cast<int>(c.earlier), static_cast<int>(c.later), static_cast<int>(c.number));
        // May be neither record of the clash when three share a number. Records 4, 9 and 12 give
        // the clashes 4/9 and 9/12 with 12 chosen: the first note names both 4 and 9 as hidden,
        // the second only 9.
        const std::uint16_t chosen = index.recordOf(c.number);
        const std::string hidden = chosen == c.earlier ? "record " + std::to_string(c.later) + " is"
                                   : chosen == c.later ? "record " + std::to_string(c.earlier) + " is"
                                                       : "records " + std::to_string(c.earlier) + " and " +
                                                             std::to_string(c.later) + " are";
        console.hostNote(std::string(kIndexFileName) + " leads area number " + std::to_string(c.number) +
                         " to record " + std::to_string(chosen) +
                         (positional && chosen == c.number ? ", the record at that position" : ", the later") + "; " +
                         hidden + " not found through it. Give one of them another area number in the BBS");
    }
    return index;
}

}  // namespace

support::Result<support::PreparedWrite> writeMessageAreaFile(MessageAreaList& list, const std::string& label,
                                                             platform::Env& env, support::Console& console,
                                                             const std::string& bbsSystemPath) {
    const std::string path = messageAreaPath(bbsSystemPath);
    // Held exclusively until the new content is in place; a missing one is not made here.
    auto held = support::holdTarget(env, path, platform::Share::Exclusive, kFileName);
    // Both holds are taken before the list is changed, so a file in use elsewhere ends the write
    // with the list intact.
    if (!held) return held.status();
    // MESSAGES.RDX is rebuilt only where the BBS keeps one; it is held the same way.
    const std::string indexPath = messageAreaIndexPath(bbsSystemPath);
    std::unique_ptr<platform::File> heldIndex;
    {
        platform::DiagnosticHold missing(env);
        auto opened = env.open(indexPath, platform::Access::ReadWrite, platform::Share::Exclusive);
        if (opened) {
            heldIndex = std::move(*opened);
        } else if (opened.status().dosError() == platform::doserr::NoSuchFile) {
            missing.drop();  // none is made
        } else {
            missing.release();
            // Only a missing file counts as having no index. Going on after any other error would
            // put a new MESSAGES.RA beside an index built for the old records.
            return opened.status().as(support::StatusCode::OpenFailed, kIndexFileName);
        }
    }

    // Ten records and a board of 300 give a list of 300, which is why a mistyped board number is
    // worth a warning.
    if (list.entries.size() > list.loadedCount) {
        console.printMessage("WARNING: %s extended to %zu records\a\r\n", kFileName, list.entries.size());
        console.hostNote("'" + path + "' grows to " + std::to_string(list.entries.size()) +
                         " records, as an area's board lies beyond its last record; the new records between are "
                         "free. Check the board numbers in the tosser");
    }

    int removed = 0;
    // Runs before the index is built and before anything is written, as both take the records as
    // this loop leaves them. Emptied records stay in the list: dropping one would shift every
    // later record to another board.
    for (auto& entry : list.entries) {
        if (!entry.keep && !entry.record.isFree()) {
            // The name has to be read before the clear below wipes it.
            console.printReport("%s: Removed %s\r\n", label.c_str(), entry.record.name().c_str());
            ++removed;
            entry.record.clear();
        }
        // From 2.10 on the BBS scans the records for a number when it has no
        // index: a free record holds none, so that the scan cannot stop at it.
        if (list.layout == MessageAreaLayout::Numbered && entry.record.isFree()) entry.record.setAreaNumber(0);
    }
    std::optional<MessageAreaIndex> index;
    if (heldIndex) index = indexOf(list, console);

    auto out = std::make_unique<support::ReplacementFile>(env, path);
    support::Status status = out->open(held->get());
    // The first failed step stops the loop and skips the rest, so `status` still holds that
    // failure at the check below.
    for (std::size_t i = 0; status && i < list.entries.size(); ++i)
        status = out->write(list.entries[i].record.bytes.data(), MessageAreaRecord::kSize);
    // When the list has grown, the piece moves along behind the new records.
    if (status) status = out->write(list.trailing.data(), list.trailing.size());
    if (status) status = out->finish();
    if (!status) return support::replacementFailure(status, support::kCreateThenWriteErrors, kFileName);

    support::PreparedWrite prepared;
    // The hold moves into the result along with the new file, so it outlives this function and
    // lasts until the caller has renamed.
    prepared.files.push_back({std::move(out), std::move(*held), support::kCreateThenWriteErrors, kFileName});
    if (index) {
        auto indexOut = std::make_unique<support::ReplacementFile>(env, indexPath);
        // The held index is still needed here and is moved into the result only after the new one
        // is finished. A failure in between returns no files at all, so MESSAGES.RA is not
        // replaced without its index.
        status = indexOut->open(heldIndex.get());
        if (status) status = indexOut->write(index->bytes.data(), index->bytes.size());
        if (status) status = indexOut->finish();
        if (!status) return support::replacementFailure(status, support::kCreateThenWriteErrors, kIndexFileName);
        prepared.files.push_back(
            {std::move(indexOut), std::move(heldIndex), support::kCreateThenWriteErrors, kIndexFileName});
    }

    // Reached on success only. After a failed write the list is still there, but with the unkept
    // records already emptied.
    list = MessageAreaList {};
    prepared.count = removed;
    return prepared;
}

}  // namespace zalvex::remoteaccess
