// Builders of the BBS's files for the tests and the benchmarks: CONFIG.RA
// images and the records and whole files of MESSAGES.RA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "remoteaccess/bbs_config.h"
#include "remoteaccess/message_area_record.h"
#include "tosser/area_record.h"

namespace zalvex::files {

// ---- CONFIG.RA ----

struct BbsConfigFields {
    // A RemoteAccess 1.x system, where record n is board n; tests of a 2.x
    // system (JAM areas, area numbers) give its revision.
    std::uint16_t revision = 0x0120;
    std::string systemPath = "C:\\RA\\";
    support::BbsAddresses addresses {};
    // Bytes in the file; the image is cut (or padded with zeros) to this.
    std::size_t size = remoteaccess::BbsConfig::kSize;
};

std::vector<std::uint8_t> buildBbsConfig(const BbsConfigFields& wanted);

// ---- MESSAGES.RA ----

using MessageArea = remoteaccess::MessageAreaRecord;

// A record whose every byte differs from its neighbours (byte i is
// i * 37 + seed), so that a byte moved or overwritten shows; the name is set
// over it (an empty name leaves a free record with the pattern behind).
MessageArea patternedArea(const std::string& name, std::uint8_t seed = 11);

// The records one after the other, then the trailing piece.
std::string messageAreaFile(const std::vector<MessageArea>& records, const std::string& trailing = {});

// The records of a file's bytes; a piece after the last full record is left out.
std::vector<MessageArea> messageAreasOf(const std::string& bytes);

// ---- MESSAGES.RDX ----

// An index file: recordNumbers[n - 1] is the record of area number n.
std::string messageAreaIndexFile(const std::vector<std::uint16_t>& recordNumbers);

}  // namespace zalvex::files
