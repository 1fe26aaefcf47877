// The single-record system files: SETUP.FD, ECHOMAIL.RV and CONFIG.RA.
#include <algorithm>
#include <cstring>

#include "dump.h"
#include "frontdoor/mailer_setup.h"
#include "remoteaccess/bbs_config.h"
#include "tosser/echomail_config.h"

namespace zalvex::dump {

namespace {

// Shared by dumpSetup and dumpEchomail, which both expect the full record. dumpConfig words its
// own message, because it accepts a file shorter than the record as long as the fields used are
// there.
std::string shortFile(std::size_t size, std::size_t wanted) {
    return "short file: " + std::to_string(size) + " of " + std::to_string(wanted) + " bytes";
}

// Makes raw bytes readable one at a time: 0x20 to 0x7E pass through as they are, and the rest
// become a four-character escape. The bytes 41 00 7F come out as A\x00\x7F. The length is given by
// the caller, so a zero byte does not end the text.
std::string printable(const std::uint8_t* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        char buf[8];
        if (p[i] >= 0x20 && p[i] < 0x7F)
            out += static_cast<char>(p[i]);
        else {
            // The escape takes four characters and the terminating zero, five of the eight bytes
            // in buf.
            std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
            out += buf;
        }
    }
    return out;
}

const char* okText(bool ok) { return ok ? "ok" : "BAD"; }

// An address for the text view: "-" when all zero, "(empty)" after an
// address whose net is 0.
std::string addressLine(const tosser::NetAddress& a) {
    if (a == tosser::NetAddress {}) return "-";
    return addressText(a) + (a.empty() ? " (empty)" : "");
}

}  // namespace

// Decodes the setup record from a buffer of fixed size, whatever the length of the file. A failed
// check adds a damage line and the decoding goes on, so a damaged file still shows what it holds.
// Surplus bytes give just a note, which leaves the exit code alone, while a damage line makes it
// 2.
FileDump dumpSetup(const std::string& path, std::span<const std::uint8_t> bytes) {
    using frontdoor::MailerSetup;
    FileDump d;
    d.type = FileType::Setup;
    d.path = path;

    std::size_t size = bytes.size();
    MailerSetup setup;
    // The buffer gets its full size, filled with zeros, before the copy, so the fixed offsets read
    // below lie inside it even when the file is short.
    setup.bytes.assign(MailerSetup::kSize, 0);
    // The smaller of the two sizes bounds the copy on both sides: a 10-byte file fills 10 bytes
    // and leaves the rest zero, and a file longer than the record is cut at kSize.
    std::copy_n(bytes.begin(), std::min(size, MailerSetup::kSize), setup.bytes.begin());
    if (size < MailerSetup::kSize) d.damage.push_back(shortFile(size, MailerSetup::kSize));
    if (size > MailerSetup::kSize)
        d.notes.push_back(std::to_string(size - MailerSetup::kSize) + " bytes after the record are not read");
    // A field is shown when the file reaches it.
    auto reaches = [&](std::size_t off) { return off < size; };

    const std::uint8_t* image = setup.bytes.data();
    bool fingerprintOk = std::memcmp(image, MailerSetup::kFingerprint, sizeof MailerSetup::kFingerprint) == 0;
    bool revisionOk = setup.revision() == MailerSetup::kRevision;
    // Both CRCs run over the padded buffer. On a short file they take in the zero fill too, so a
    // mismatch can add its own damage line beside the one for the length.
    std::uint32_t dataComputed = frontdoor::setupDataCrc(image);
    std::uint32_t recordComputed = frontdoor::setupRecordCrc(image);
    bool dataOk = dataComputed == setup.dataCrc();
    bool recordOk = recordComputed == setup.recordCrc();
    // The four checks are independent and none of them returns early, so one file can collect
    // several damage lines.
    if (!fingerprintOk) d.damage.push_back("fingerprint missing or invalid");
    if (!revisionOk)
        d.damage.push_back("revision " + hex(setup.revision(), 4) + ", expected " + hex(MailerSetup::kRevision, 4));
    if (!dataOk)
        d.damage.push_back("bad data CRC: stored " + hex(setup.dataCrc(), 8) + ", computed " + hex(dataComputed, 8));
    if (!recordOk)
        d.damage.push_back("bad record CRC: stored " + hex(setup.recordCrc(), 8) + ", computed " +
                           hex(recordComputed, 8));

    // The four characters, and the fifth byte only when it is not the zero.
    std::string fingerprint = printable(image, image[4] == 0 ? 4 : 5);
    d.addField("fingerprint", textShown(fingerprint) + " " + okText(fingerprintOk),
               Json {{"value", jsonText(fingerprint)}, {"ok", fingerprintOk}});
    d.addField("revision", hex(setup.revision(), 4) + " " + okText(revisionOk),
               Json {{"value", setup.revision()}, {"ok", revisionOk}});
    d.addField("dataCrc",
               "stored " + hex(setup.dataCrc(), 8) + " computed " + hex(dataComputed, 8) + " " + okText(dataOk),
               Json {{"stored", setup.dataCrc()}, {"computed", dataComputed}, {"ok", dataOk}});
    d.addField("recordCrc",
               "stored " + hex(setup.recordCrc(), 8) + " computed " + hex(recordComputed, 8) + " " + okText(recordOk),
               Json {{"stored", setup.recordCrc()}, {"computed", recordComputed}, {"ok", recordOk}});
    // Picks the four results up again by position. The addField calls for them must therefore stay
    // the first four and keep this order; a field added before them would put the wrong value
    // under each name.
    d.doc["checks"] = Json {{"fingerprint", d.items[0].value},
                            {"revision", d.items[1].value},
                            {"dataCrc", d.items[2].value},
                            {"recordCrc", d.items[3].value}};

    // Feeds both views from one value: the field list used for text and comparison, and the JSON
    // document under the same name. A text whose first byte lies past the end of the file becomes
    // null, which keeps it apart from a text that is present but empty.
    auto textField = [&](const std::string& name, std::size_t off, const std::string& value) {
        Json v = reaches(off) ? Json(jsonText(value)) : Json(nullptr);
        d.addField(name, reaches(off) ? textShown(value) : "(beyond the end of the file)", v);
        d.doc[name] = v;
    };
    textField("systemPath", MailerSetup::kSystemPathOffset, setup.systemPath());
    textField("mailerLogFile", MailerSetup::kLogFileOffset, setup.mailerLogFile());

    Json addresses = Json::array();
    for (int i = 0; i < MailerSetup::kAddresses; ++i) {
        auto a = setup.address(i);
        // Byte 7 of the slot must be in the file, not just its first byte. An address cut in the
        // middle would otherwise be completed with zeros from the fill and shown as a real but
        // wrong one.
        bool there = reaches(MailerSetup::kAddressOffset + MailerSetup::kAddressWidth * static_cast<std::size_t>(i) + 7);
        // The JSON value is the plain address text. The "-" and "(empty)" marks of addressLine
        // belong to the text view alone.
        Json v = there ? Json(addressText(a)) : Json(nullptr);
        d.addField("address " + std::to_string(i), there ? addressLine(a) : "(beyond the end of the file)", v);
        // A missing address is stored as null rather than skipped, so the position in the array
        // stays equal to the address number.
        addresses.push_back(v);
    }
    d.doc["addresses"] = addresses;

    Json origins = Json::array();
    for (int i = 0; i < MailerSetup::kOriginLines; ++i) {
        // For a text the first byte of its slot is enough, unlike the addresses above.
        bool there = reaches(MailerSetup::kOriginOffset + MailerSetup::kOriginWidth * static_cast<std::size_t>(i));
        std::string line = setup.originLine(i);
        Json v = there ? Json(jsonText(line)) : Json(nullptr);
        d.addField("origin " + std::to_string(i), there ? textShown(line) : "(beyond the end of the file)", v);
        origins.push_back(v);
    }
    d.doc["originLines"] = origins;
    return d;
}

// Works like dumpSetup but has no test for where the file ends: a short file gets one damage line,
// and its missing fields are shown like the others, with the value the message announces.
FileDump dumpEchomail(const std::string& path, std::span<const std::uint8_t> bytes) {
    using tosser::EchomailConfig;
    FileDump d;
    d.type = FileType::Echomail;
    d.path = path;

    std::size_t size = bytes.size();
    EchomailConfig config;
    std::copy_n(bytes.begin(), std::min(size, EchomailConfig::kSize), config.bytes.begin());
    if (size < EchomailConfig::kSize)
        d.damage.push_back(shortFile(size, EchomailConfig::kSize) + " (the missing bytes read as zero)");

    // The revision must match exactly here, whereas dumpConfig accepts any revision from a minimum
    // upwards.
    bool revisionOk = config.revision() == EchomailConfig::kRevision;
    if (!revisionOk)
        d.damage.push_back("revision " + hex(config.revision(), 4) + ", expected " + hex(EchomailConfig::kRevision, 4));
    Json revision {{"value", config.revision()}, {"ok", revisionOk}};
    d.addField("revision", hex(config.revision(), 4) + " " + okText(revisionOk), revision);
    d.doc["revision"] = revision;

    std::uint32_t options = config.options();
    // Keeps the bits that neither name covers, so that an unknown option still shows. If bit 0x100
    // is set and lies in neither mask, other is 0x100 and the text ends with it in hex.
    std::uint32_t other = options & ~(EchomailConfig::kBoardAreas | EchomailConfig::kDirectoryAreas);
    std::vector<std::string> names;
    if (config.boardAreas()) names.push_back("boardAreas");
    if (config.directoryAreas()) names.push_back("directoryAreas");
    if (other != 0) names.push_back("other " + hex(other, 8));
    Json opts {{"raw", options},
               {"boardAreas", config.boardAreas()},
               {"directoryAreas", config.directoryAreas()},
               {"otherBits", other}};
    d.addField("options", hex(options, 8) + " " + (names.empty() ? "(none)" : joined(names, ",")), opts);
    d.doc["options"] = opts;

    d.addField("netmailPath", textShown(config.netmailPath()), jsonText(config.netmailPath()));
    d.doc["netmailPath"] = jsonText(config.netmailPath());
    d.addField("logFile", textShown(config.logFile()), jsonText(config.logFile()));
    d.doc["logFile"] = jsonText(config.logFile());
    d.addField("netmailBoard", std::to_string(config.netmailBoard()), config.netmailBoard());
    d.doc["netmailBoard"] = config.netmailBoard();
    return d;
}

// Does not pad: the buffer holds just the bytes the file has, up to kSize. Whether a field is
// present is therefore decided by comparing its offset with that length before its value is shown.
FileDump dumpConfig(const std::string& path, std::span<const std::uint8_t> bytes) {
    using remoteaccess::BbsConfig;
    FileDump d;
    d.type = FileType::Config;
    d.path = path;

    BbsConfig config;
    config.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), BbsConfig::kSize)));
    std::size_t size = config.bytes.size();
    if (size < BbsConfig::kMinimumSize)
        d.damage.push_back("short file: " + std::to_string(bytes.size()) + " bytes, the fields used need " +
                           std::to_string(BbsConfig::kMinimumSize));

    // The revision takes two bytes and both must be there. If they are not, the field shows
    // "(missing)" and null, and no damage line calls the revision too low.
    bool hasRevision = size >= BbsConfig::kRevisionOffset + 2;
    // The presence test comes first, so the short circuit keeps revision() from being called when
    // its bytes are missing.
    bool revisionOk = hasRevision && config.revision() >= BbsConfig::kMinimumRevision;
    if (hasRevision && !revisionOk)
        d.damage.push_back("revision " + hex(config.revision(), 4) + " below " + hex(BbsConfig::kMinimumRevision, 4));
    Json revision = hasRevision ? Json {{"value", config.revision()}, {"ok", revisionOk}} : Json(nullptr);
    d.addField("revision", hasRevision ? hex(config.revision(), 4) + " " + okText(revisionOk) : "(missing)", revision);
    d.doc["revision"] = revision;

    bool hasPath = size > BbsConfig::kSystemPathOffset;
    Json systemPath = hasPath ? Json(jsonText(config.systemPath())) : Json(nullptr);
    d.addField("systemPath", hasPath ? textShown(config.systemPath()) : "(beyond the end of the file)", systemPath);
    d.doc["systemPath"] = systemPath;

    Json addresses = Json::array();
    for (int i = 0; i < BbsConfig::kAddresses; ++i) {
        // Compares with the end of address i, hence i + 1: address 0 needs one whole NetAddress
        // after kAddressesOffset, address 1 needs two.
        bool there = size >= BbsConfig::kAddressesOffset + tosser::NetAddress::kSize * static_cast<std::size_t>(i + 1);
        auto a = config.address(i);
        Json v = there ? Json(addressText(a)) : Json(nullptr);
        d.addField("address " + std::to_string(i), there ? addressLine(a) : "(beyond the end of the file)", v);
        addresses.push_back(v);
    }
    d.doc["addresses"] = addresses;
    return d;
}

}  // namespace zalvex::dump
