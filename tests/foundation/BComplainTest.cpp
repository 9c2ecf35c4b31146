/*
 * Checks how a failure and a message format become the title, text, detail line and icon of a
 * message window, and how the user's answer comes back. A fake host stands in for the window: it
 * records each message and returns queued answers. The string-number test also points the resource
 * lookup at a temporary folder.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "BComplain.h"
#include "BResources.h"

namespace {

class ComplainTest : public ::testing::Test {
protected:
    // The host is declared before the scope that refers to it, so it is built first and destroyed
    // last.
    CFakeMessageHost fHost;
    CMessageHostScope fScope{&fHost};
};

} // namespace

TEST_F(ComplainTest, DetailLineNamesTheFailure)
{
    CFail fail(32002, 426, "BEngine");
    fHost.fAnswers = {kMessageSecond};
    int16_t answer = CComplain::Complain(&fail, BXLit(u"No translator for %s"), 9u, "Book.xlsx");
    EXPECT_EQ(answer, kMessageSecond);
    ASSERT_EQ(fHost.fShown.size(), 1u);
    const XMessage& m = fHost.fShown[0];
    EXPECT_EQ(m.message, u"No translator for Book.xlsx");
    EXPECT_EQ(m.detail, u"error 32002 at BEngine:426");
    EXPECT_EQ(m.flags, 9u);
    EXPECT_EQ(m.icon, kIconStop);
    EXPECT_TRUE(m.shown[1]);
    EXPECT_FALSE(m.shown[2]);

    // Without a name the part before the colon stays empty, and negative codes keep their sign.
    CFail nameless(-43, 7);
    CComplain::Complain(&nameless, BXLit(u"x"), 1u);
    EXPECT_EQ(fHost.fShown[1].detail, u"error -43 at :7");
}

TEST_F(ComplainTest, WithoutAFailureTheDetailIsEmpty)
{
    // Nothing is queued here, so the fake host answers with the first button.
    EXPECT_EQ(CComplain::Complain(nullptr, BXLit(u"plain"), 2u), kMessageFirst);
    EXPECT_EQ(fHost.fShown[0].detail, u"");
    EXPECT_EQ(fHost.fShown[0].icon, kIconNote);
}

TEST_F(ComplainTest, LongMessagesAreCut)
{
    // Message and detail are both cut at 511 characters, however long the input.
    std::string longName(2000, 'n');
    CComplain::Complain(nullptr, BXLit(u"%s"), 1u, longName.c_str());
    EXPECT_EQ(fHost.fShown[0].message.size(), 511u);

    // A detail given as text, and a ready message.
    uint16_t text[] = {'h', 'i', 0};
    CComplain::Complain(nullptr, text, longName.c_str(), 0u);
    EXPECT_EQ(fHost.fShown[1].message, u"hi");
    EXPECT_EQ(fHost.fShown[1].detail.size(), 511u);
    CFail fail(5, 6, "BFile");
    // With no detail text given, the line is built from the failure instead.
    CComplain::Complain(&fail, text, nullptr, 0u);
    EXPECT_EQ(fHost.fShown[2].detail, u"error 5 at BFile:6");
}

TEST_F(ComplainTest, ByStringNumber)
{
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/marlet-complain-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::filesystem::create_directories(std::string(dir) + "/English.lproj");
    // In these formats %u takes a zero-terminated UTF-16 string, not an unsigned number.
    std::ofstream(std::string(dir) + "/English.lproj/Localizable.strings")
        << "\"10102\" = \"Could not convert %u (%d).\";\n\"10176\" = \"Test title\";\n";
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string old = getenv("MARLET_RESOURCES") ? getenv("MARLET_RESOURCES") : "";
    setenv("MARLET_RESOURCES", dir, 1);
    BReloadResources();

    uint16_t name[] = {'a', '.', 'd', 'o', 'c', 'x', 0};
    CFail fail(22, 10, "BStory");
    CComplain::Complain(&fail, 10102, 1u, name, (int16_t)-3);
    // The upper 16 bits of the flags carry the string number of the title. String 10999 does not
    // exist, so its number is shown as the message.
    CComplain::Complain(nullptr, 10999, 0x40u | (10176u << 16));

    setenv("MARLET_RESOURCES", old.c_str(), 1);
    BReloadResources();
    std::filesystem::remove_all(dir);

    // Checked after the cleanup, so a failed assertion cannot leave the changed environment or the
    // folder behind.
    ASSERT_EQ(fHost.fShown.size(), 2u);
    EXPECT_EQ(fHost.fShown[0].message, u"Could not convert a.docx (-3).");
    EXPECT_EQ(fHost.fShown[0].detail, u"error 22 at BStory:10");
    EXPECT_EQ(fHost.fShown[1].message, u"10999");
    EXPECT_EQ(fHost.fShown[1].title, u"Test title");
}

namespace {
class CBrokenHost : public CMessageHost {
public:
    // The exception must stop inside Complain, which turns it into the answer for no button.
    int16_t Show(const XMessage&) override { throw std::runtime_error("no window"); }
};
} // namespace

TEST(Complain, AWindowThatFailsAnswersNone)
{
    CBrokenHost broken;
    CMessageHostScope scope(&broken);
    EXPECT_EQ(CComplain::Complain(nullptr, BXLit(u"x"), 1u), kMessageNone);
}
