// MESSAGES.RA in memory: one entry per record in file order (entry n-1 is
// board n), the current entry that find, fill and add hand to each other,
// and the piece after the last full record, which is written back as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/env.h"
#include "remoteaccess/message_area_record.h"
#include "support/console.h"
#include "support/replacement_file.h"
#include "support/status.h"
#include "tosser/area_record.h"

namespace zalvex::remoteaccess {

struct MessageAreaEntry {
    MessageAreaRecord record;
    bool keep = false;     // written back as it is; else emptied when in use
    bool claimed = false;  // filled for a board by this run
};

// How the BBS finds a board's record, by the revision of its CONFIG.RA.
enum class MessageAreaLayout {
    Classic,   // record n is board n
    Jam,       // 0x0200 on: as Classic, but JAM areas are the BBS's alone
    Numbered,  // 0x0210 on: board n is the record whose area number is n
};
constexpr std::uint16_t kJamRevision = 0x0200;
constexpr std::uint16_t kNumberedRevision = 0x0210;
constexpr MessageAreaLayout layoutOf(std::uint16_t revision) {
    return revision >= kNumberedRevision ? MessageAreaLayout::Numbered
           : revision >= kJamRevision    ? MessageAreaLayout::Jam
                                         : MessageAreaLayout::Classic;
}

class MessageAreaList {
public:
    std::vector<MessageAreaEntry> entries;
    // Bytes after the last full record of the file.
    std::vector<std::uint8_t> trailing;
    // Number of full records the file held when it was loaded; areas beyond
    // its last record make the list longer.
    std::size_t loadedCount = 0;
    std::optional<std::size_t> currentIndex;
    MessageAreaLayout layout = MessageAreaLayout::Classic;
    // Set by findMessageArea when the board falls on a JAM area: the index
    // of its record; there is no current entry then.
    std::optional<std::size_t> jamIndex;
    // Numbered layout: the record of each area number, or -1. A JAM area
    // holds its number before any other record; among the others the first
    // record in use holds it. Boards taken into use are entered by the fill.
    std::vector<std::int32_t> recordOfArea;
    // Numbered layout: no free record lies before this index.
    std::size_t freeFrom = 0;

    MessageAreaEntry* current() { return currentIndex ? &entries[*currentIndex] : nullptr; }
    const MessageAreaEntry* current() const { return currentIndex ? &entries[*currentIndex] : nullptr; }
};

// What fillMessageArea needs from the mailer's and the BBS's configuration.
struct MessageAreaContext {
    const support::MailerAddresses& mailerAddresses;
    const support::OriginLines& originLines;
    const support::BbsAddresses& bbsAddresses;
    std::uint8_t netmailBoard = 0;
};

// "MESSAGES.RA" in the directory.
std::string messageAreaPath(const std::string& bbsSystemPath);

// Reads every full record of MESSAGES.RA into the list and marks to keep:
// the netmail board and the KEEP boards (by position; in the Numbered
// layout the records holding those area numbers, a KEEP number with all
// its 16 bits), and from the Jam layout on every JAM area. A KEEP number
// that does not fit is warned about (8 bits below the Numbered layout, 16
// bits in it). Failures: OpenFailed or ReadFailed naming "MESSAGES.RA",
// OutOfMemory.
support::Status loadMessageAreaFile(MessageAreaList& list, platform::Env& env, const std::string& bbsSystemPath,
                                    std::uint8_t netmailBoard, const std::vector<config::KeepEntry>& keepList,
                                    MessageAreaLayout layout, support::Console& console);

// Makes the record of the area's board current; true when that record is
// in use. Classic and Jam: the record at the board's position; a board
// beyond the last record extends the list with free records up to it
// (OutOfMemory when there is no room). Numbered: the record holding the
// board as its area number; when none does, a free record: the one at the
// board's position (extending the list as above), else the first free one,
// else a new one at the end. A board that falls on a JAM area (Jam: at its
// position; Numbered: by its number) gets no record: false, jamIndex set.
support::Result<bool> findMessageArea(MessageAreaList& list, const tosser::AreaRecord& area);

// Fills the current record from the area and its settings block and marks it
// to keep: the area number word at offset 0 becomes the board, `name` (the
// expanded template) is cut to 40 characters.
void fillMessageArea(MessageAreaList& list, const tosser::AreaRecord& area, const config::SettingsRecord& settings,
                     const std::string& name, bool useAka, bool useOrigin, const MessageAreaContext& ctx);

// Takes the current (free) record into use: all zero and the defaults of a
// new area by its links. The fill that follows numbers it.
void prepareNewMessageArea(MessageAreaList& list, const tosser::AreaRecord& area);
// Clears the current record to zeros (a free record the settings skipped).
void clearMessageArea(MessageAreaList& list);

// Name of the current record; empty when there is none.
std::string currentName(const MessageAreaList& list);

// "MESSAGES.RDX" in the directory.
std::string messageAreaIndexPath(const std::string& bbsSystemPath);

// Empties and reports the records in use that nothing kept, then writes a
// new MESSAGES.RA with every record at its own position and the trailing
// piece after them; in the Numbered layout every free record is written with
// area number 0. When MESSAGES.RDX exists beside it, a new one is built from
// the records as written (see message_area_index.h), after a warning for
// every record that takes an area number from an earlier one; of two records
// holding one number the later is indexed, but in the Jam layout number n
// leads to record n when that record is in use and holds n. It is never
// created. Both new files wait for their renames (support::putInPlace), the
// old ones held exclusively until then. Returns them with how many areas
// were removed; the list is empty afterwards. On failure nothing is left
// behind: OpenFailed (held by another program, or no file can be made there),
// CreateFailed (the new file cannot be made) or WriteFailed, naming
// "MESSAGES.RA" or "MESSAGES.RDX"; a failed rename is a WriteFailed too.
// `label` is shown in the "Removed" lines.
support::Result<support::PreparedWrite> writeMessageAreaFile(MessageAreaList& list, const std::string& label,
                                                             platform::Env& env, support::Console& console,
                                                             const std::string& bbsSystemPath);

}  // namespace zalvex::remoteaccess
