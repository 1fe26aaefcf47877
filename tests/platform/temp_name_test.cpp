// The names of temporary files beside a target, made and recognised by the
// one maker both hosts use.
#include <gtest/gtest.h>

#include <set>

#include "platform/temp_name.h"

namespace zalvex::platform {
namespace {

TEST(TempNames, EveryNameMadeIsOfItsTargetsPatternAndNoOtherNameIs) {
    TempNamer namer;
    std::set<std::string> made;
    for (int i = 0; i < 200; ++i) {
        const std::string name = namer.next("FOLDER.FD");
        EXPECT_TRUE(name.starts_with(".FOLDER.FD.zalvex-")) << name;
        EXPECT_EQ(name.size(), tempNamePrefix("FOLDER.FD").size() + kTempSuffixLength);
        EXPECT_TRUE(isTempNameOf(name, "FOLDER.FD")) << name;
        EXPECT_FALSE(isTempNameOf(name, "MESSAGES.RA")) << name;
        made.insert(name);
    }
    EXPECT_GT(made.size(), 190u);  // six random letters or digits each

    struct Case {
        const char* entry;
        bool ofFolder, ignoringCase;
    };
    const Case cases[] = {
        {".FOLDER.FD.zalvex-Ab12Cd", true, true},
        {".folder.fd.zalvex-Ab12Cd", false, true},  // another spelling: where case is ignored only
        {".FOLDER.FD.zalvex-Ab12C", false, false},  // too short
        {".FOLDER.FD.zalvex-Ab12Cde", false, false},
        {".FOLDER.FD.zalvex-Ab-2Cd", false, false},
        {"FOLDER.FD.zalvex-Ab12Cd", false, false},
        {".FOLDER.FD.ZALVEX-Ab12Cd", false, true},
        {"FOLDER.FD", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTempNameOf(c.entry, "FOLDER.FD"), c.ofFolder) << c.entry;
        EXPECT_EQ(isTempNameOf(c.entry, "FOLDER.FD", true), c.ignoringCase) << c.entry;
    }
}

}  // namespace
}  // namespace zalvex::platform
