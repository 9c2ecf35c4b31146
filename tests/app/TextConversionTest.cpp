// Documents exported as plain text and as Unicode text by the export engine, with the
// real exporters over scripted imports.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "TL_TEXT_exp.h"
#include "TL_Unicode_exp.h"

namespace {

class TextConversion : public ::testing::Test, public EngineBench {
protected:
    void SetUp() override
    {
        fExports[0] = {TL_TEXT_EXP_NEW, nullptr, &TL_TEXT_EXP};
        fExports[1] = {TL_UNICODE_EXP_NEW, nullptr, &TL_UNICODE_EXP};
        fExports[2] = {nullptr, nullptr, nullptr};
        fExportRegistry.reset(new CTranslator(fExports));
        exportTranslators = fExportRegistry.get();
    }
};

std::vector<uint8_t> Fork(const std::string& path)
{
    ssize_t n = getxattr(path.c_str(), "user.com.apple.ResourceFork", nullptr, 0);
    if (n <= 0) return {};
    std::vector<uint8_t> bytes((size_t)n);
    getxattr(path.c_str(), "user.com.apple.ResourceFork", bytes.data(), bytes.size());
    return bytes;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b.at(at) << 24 | (uint32_t)b.at(at + 1) << 16 | (uint32_t)b.at(at + 2) << 8 | b.at(at + 3);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b.at(at) << 8 | b.at(at + 1)); }

// The first resource of the file's only type: header, then the map's type list and the
// reference list it points to, then the data with its length.
std::vector<uint8_t> OnlyResource(const std::string& path, uint32_t& type)
{
    std::vector<uint8_t> file = Fork(path);
    if (file.size() < 16) return {};
    const size_t dataOff = Get32(file, 0), mapOff = Get32(file, 4);
    const size_t typeList = mapOff + Get16(file, mapOff + 24);
    if (((Get16(file, typeList) + 1) & 0xFFFF) != 1) return {};
    type = Get32(file, typeList + 2);
    const size_t ref = typeList + Get16(file, typeList + 2 + 6);
    const size_t at = dataOff + ((size_t)file.at(ref + 5) << 16 | (size_t)file.at(ref + 6) << 8 | file.at(ref + 7));
    return std::vector<uint8_t>(file.begin() + (long)at + 4, file.begin() + (long)(at + 4 + Get32(file, at)));
}

ScriptChunk Styled(std::u16string text, int16_t language, uint32_t face)
{
    return ScriptChunk(std::move(text), [language, face](XForm& f, XRule&, XPage&) {
        f.txtLangVal = language;
        f.txtFace = face;
        BbitSet(&f.changeBits, kFormTxtLangVal);
        BbitSet(&f.changeBits, kFormTxtFace);
    });
}

} // namespace

// Runs of a paragraph become style elements at their byte offsets; each run's text is in
// the encoding of its language, and a run longer than one chunk loses nothing.
TEST_F(TextConversion, PlainTextKeepsRunsAndTheirEncodings)
{
    // The stored run of 40001 units goes to the exporter in two chunks.
    std::u16string japanese(20000, u'\u65E5');
    MainStory(Source("runs.docx"), {Styled(u"Bold ", 1033, kFaceBold), Styled(u"caf\u00E9\r", 1033, 0),
                                    Styled(u"\u0416\u0437\r", 1049, 0), Styled(japanese, 1041, 0),
                                    Styled(japanese + u"\r", 1041, 0)});
    std::strcpy(gPreferences.docx.exporterName, "Text");
    ASSERT_EQ(Convert({"runs.docx"}), 0);
    std::string text = CTestFolder::Read(In("runs.txt"));
    std::string sjis;
    for (int i = 0; i < 40000; i++) sjis += "\x93\xFA";
    const std::string expected = "Bold caf\xE9\r\xC6\xE7\r" + sjis + "\r";
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << text.substr(0, 16);

    uint32_t type = 0;
    std::vector<uint8_t> styl = OnlyResource(In("runs.txt"), type);
    EXPECT_EQ(type, BFourCC("styl"));
    ASSERT_EQ(styl.size(), 2u + 20 * 2);
    EXPECT_EQ(Get16(styl, 0), 2);
    EXPECT_EQ(Get32(styl, 2), 0u);
    EXPECT_EQ(styl[2 + 10], kFaceBold);
    EXPECT_EQ(Get32(styl, 22), 5u);
    EXPECT_EQ(styl[22 + 10], 0);
}

// Characters the run's 8-bit encoding lacks are left out and counted in one line after the
// document; Unicode text keeps them and says nothing.
TEST_F(TextConversion, CharactersPlainTextCannotHoldAreCounted)
{
    for (const char* exporter : {"Text", "Unicode"}) {
        SCOPED_TRACE(exporter);
        fMessages.fNotices.clear();
        const std::string name = std::string("lost-") + exporter;
        MainStory(Source(name + ".docx"), {Styled(u"caf\u00E9 \uD55C\uAE00 \U0001F600\r", 1033, 0)});
        std::strcpy(gPreferences.docx.exporterName, exporter);
        ASSERT_EQ(Convert({name + ".docx"}), 0);
        if (std::string(exporter) == "Text") {
            EXPECT_EQ(CTestFolder::Read(In(name + ".txt")), "caf\xE9  \r");
            ASSERT_EQ(fMessages.fNotices.size(), 1u);
            EXPECT_EQ(fMessages.fNotices[0], u"\"lost-Text.docx\": 3 characters that the Text exporter's 8-bit text cannot "
                                             u"hold were left out; the Unicode text exporter keeps them.");
        } else {
            EXPECT_TRUE(fMessages.fNotices.empty());
        }
    }
}

TEST_F(TextConversion, UnicodeTextIsBigEndianAfterItsMark)
{
    MainStory(Source("u.docx"), {Styled(u"Ab\u05D0\r", 1037, 0), Styled(u"x\x07y\r", 1033, 0)});
    std::strcpy(gPreferences.docx.exporterName, "Unicode");
    ASSERT_EQ(Convert({"u.docx"}), 0);
    EXPECT_EQ(CTestFolder::Read(In("u.txt")),
              std::string("\xFE\xFF\x00\x41\x00\x62\x05\xD0\x00\x0D\x00\x78\x00\x0D\x00\x79\x00\x0D", 18));
    uint32_t type = 0;
    EXPECT_TRUE(OnlyResource(In("u.txt"), type).empty()); // its resource fork stays empty
}
