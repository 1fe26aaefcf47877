// The texts of an area record as the run may show them: the tosser fills
// name, path and comment from mail that other systems send, so a control
// character there (bytes 1-8, 10-31 and 127 before the field's NUL; the tab
// stays) is replaced by '?' once, where the record comes out of the
// database, before any target, the console or the log sees it.
#pragma once

#include <string>

#include "tosser/area_record.h"

namespace zalvex::tosser {

// Fields of an area record, as bits.
enum AreaTextField : unsigned { kAreaName = 1, kAreaPath = 2, kAreaComment = 4 };

// Replaces the control characters of name, path and comment; returns the
// fields that held any (0 for none, which leaves the record as it was).
unsigned replaceAreaControls(AreaRecord& area);

// "name", "path and comment", "name, path and comment".
std::string areaFieldsText(unsigned fields);

}  // namespace zalvex::tosser
