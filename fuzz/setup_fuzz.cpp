// SETUP.FD of any bytes, read from the current directory; then the same
// bytes made valid (fingerprint, revision and both CRC values set), which
// the reader must take, and every field read from the image.
#include <string>

#include "frontdoor/mailer_setup.h"
#include "fuzz/fuzz_support.h"

using namespace zalvex;

namespace {

void readEveryField(const frontdoor::MailerSetup& setup) {
    (void)setup.mailerLogFile();
    std::string path = setup.systemPath();
    fuzz::require(path.size() <= frontdoor::MailerSetup::kSystemPathWidth, "systemPath outgrows its field");
    for (int i = -1; i <= frontdoor::MailerSetup::kAddresses; ++i) (void)setup.address(i);
    for (int i = -1; i <= frontdoor::MailerSetup::kOriginLines; ++i)
        fuzz::require(setup.originLine(i).size() <= frontdoor::MailerSetup::kOriginWidth,
                      "an origin line outgrows its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputFiles dir;
    dir.put("SETUP.FD", data, size);
    auto& env = dir.env;

    auto setup = frontdoor::readMailerSetup(env);
    if (setup) readEveryField(*setup);

    frontdoor::MailerSetup sealed;
    for (std::size_t i = 0; i < size && i < frontdoor::MailerSetup::kSize; ++i) sealed.bytes[i] = data[i];
    sealed.setFingerprint();
    sealed.setRevision(frontdoor::MailerSetup::kRevision);
    sealed.seal();
    dir.put("SETUP.FD", sealed.bytes.data(), sealed.bytes.size());
    auto valid = frontdoor::readMailerSetup(env);
    fuzz::require(valid.isOk(), "a sealed SETUP.FD is refused");
    fuzz::require(valid->bytes == sealed.bytes, "SETUP.FD read back differs");
    readEveryField(*valid);

    dir.expectOnly({"SETUP.FD"});
    return 0;
}
