// Right-to-left text as an independent reader (LibreOffice headless, a private profile)
// reads our RTF back: in the logical order it was written in. Carries the interop label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "RTFExportFixtures.h"
#include "TestFolder.h"

using namespace rtfexport;

namespace {

bool HaveReader() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The text LibreOffice reads from the RTF, as UTF-8 without its byte-order mark.
std::string ReadBack(const std::string& rtf)
{
    CTestFolder dir;
    CTestFolder::Write(dir / "in.rtf", rtf);
    std::string command = "cd '" + dir.Path() + "' && HOME='" + dir.Path() + "' soffice -env:UserInstallation=file://" +
                          dir.Path() + "profile --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir '" +
                          dir.Path() + "out' in.rtf >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "(no conversion)";
    std::ifstream in(dir / "out/in.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out += (char)c;
        else if (c < 0x800) out += (char)(0xC0 | c >> 6), out += (char)(0x80 | (c & 0x3F));
        else out += (char)(0xE0 | c >> 12), out += (char)(0x80 | ((c >> 6) & 0x3F)), out += (char)(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

TEST(RTFInterop, RightToLeftTextReadsBackInLogicalOrder)
{
    if (!HaveReader()) GTEST_SKIP() << "soffice not found (libreoffice-writer-nogui)";
    // As the importer delivers it: neutral stretches inside U+202E ... U+202C, the brackets
    // of Hebrew runs mirrored.
    struct Case {
        short language;
        std::u16string stored;
        std::u16string logical;
    } cases[] = {
        {1037, u"\u05E9\u05DC\u05D5\u05DD\u202E 123 )\u05DE\u05D1\u05D7\u05DF(\u202C\u05D0",
         u"\u05E9\u05DC\u05D5\u05DD 123 (\u05DE\u05D1\u05D7\u05DF)\u05D0"},
        {1025, u"\u0645\u0631\u062D\u0628\u0627\u202E 456 (\u0628)\u202C\u0643\u062A\u0627\u0628",
         u"\u0645\u0631\u062D\u0628\u0627 456 (\u0628)\u0643\u062A\u0627\u0628"},
    };
    for (const Case& c : cases) {
        std::string rtf = Main({Chunk(c.stored + u"\r", Plain(0, c.language))});
        EXPECT_EQ(ReadBack(rtf), Utf8(c.logical)) << c.language;
    }
}
