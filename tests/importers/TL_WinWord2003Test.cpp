// The Word 2003 XML importer: recognising the file by its root, and the start of the
// document with its properties, settings and default languages.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BFailure.h"
#include "TL_WinWord2003_imp.h"
#include "TranslatorFixtures.h"
#include "WordFixtures.h"

namespace {

// Tests the Word 2003 XML importer from its probe to whole imported documents. Check writes bytes
// to a file and returns 0 or the failure code of CheckFile. Open writes a document, runs
// word::Import over it and gathers the result and the default languages in an Opened, from which
// the tests read the code, the document head and the stories. The documents are strings made in
// memory, except for the last test, which reads a fixture file and passes the same bytes through
// both helpers.
int16_t Check(TempFolder& folder, const std::string& bytes)
{
    folder.Write("probe.xml", bytes);
    CWinWord2003Importer importer(&TL_WINWORD2003_IMP);
    HFSUniStr255 name = Uni("probe.xml"), where = folder.Folder();
    try {
        importer.CheckFile(name, where, 0);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
}

TEST(WinWord2003, RecognisesTheRootByItsNamespace)
{
    TempFolder folder;
    const std::string ns = " xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"";
    struct Case {
        const char* what;
        std::string bytes;
        // The codes tell three refusals apart: kFailRefused for a root that can be read but is
        // another one, kFailNil for an empty file, and kFailSilent where no root is found.
        int16_t code;
    } cases[] = {
        {"the Word 2003 root", word::Document2003("<w:p/>"), 0},
        {"case aside", "<W:WORDDOCUMENT xmlns:W=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>", 0},
        {"the prefix w for another namespace", "<w:wordDocument xmlns:w=\"urn:x\"/>", kFailRefused},
        {"the package root", "<w:document" + ns + "/>", kFailRefused},
        {"another prefix for the same namespace",
         "<x:wordDocument xmlns:x=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>", 0},
        {"no prefix", "<wordDocument xmlns=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>", 0},
        {"a workbook", "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>", kFailRefused},
        {"empty", "", kFailNil},
        {"only a declaration", "<?xml version=\"1.0\"?>", kFailSilent},
        {"not XML", "PK\x03\x04 binary", kFailSilent},
        // Only the start of the file is read: what breaks after the root's tag is the
        // import's to report.
        {"broken after the root", "<w:wordDocument" + ns + "><w:body><w:p>", 0},
        {"a long prologue", "<!-- " + std::string(300000, 'a') + " --><w:wordDocument" + ns + "/>",
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(folder, c.bytes), c.code) << c.what;
}

// What the tests need of one import. The language strings stay empty if the import never reaches
// the callback that fills them.
struct Opened {
    word::Result result;
    std::string latin, eastAsian, bidi;
    int32_t footnoteFormat = 0;
};

Opened Open(const std::string& document)
{
    TempFolder folder;
    folder.Write("memo.xml", document);
    std::unique_ptr<CWinWord2003Importer> importer(new CWinWord2003Importer(&TL_WINWORD2003_IMP));
    Opened o;
    // The languages are copied inside the callback, while the importer is at work, so the Opened
    // does not depend on the importer, which is destroyed on return. A null pointer is turned into
    // "" first, because a std::string must not be built from null.
    o.result = word::Import(importer.get(), Uni("memo.xml"), folder.Folder(), [&] {
        o.latin = importer->fLatinLanguage ? importer->fLatinLanguage : "";
        o.eastAsian = importer->fEastAsianLanguage ? importer->fEastAsianLanguage : "";
        o.bidi = importer->fBidiLanguage ? importer->fBidiLanguage : "";
    });
    return o;
}

TEST(WinWord2003, DocumentProperties)
{
    const std::string title(200, 'T');
    // The properties hold a case each: a title longer than its field, a repeated author with
    // characters of two and three UTF-8 bytes, a number with a letter behind it, and an empty
    // element.
    Opened o = Open(word::Document2003("<w:p/>",
                                       "<o:Title>" + title + "</o:Title><o:Subject>Plans</o:Subject>"
                                       "<o:Author>Ann</o:Author><o:Author>Bo \xC3\xA9\xE6\x97\xA5</o:Author>"
                                       "<o:Pages>3</o:Pages><o:Words>12x</o:Words><o:Characters>70</o:Characters>"
                                       "<o:CharactersWithSpaces>81</o:CharactersWithSpaces><o:Company>C</o:Company>"
                                       "<o:Keywords></o:Keywords>",
                                       "<w:view w:val=\"print\"/>"));
    ASSERT_EQ(o.result.code, 0);
    const XHead& h = o.result.head;
    // The head keeps 127 characters of the 200.
    EXPECT_EQ(std::string(h.originalTitle), title.substr(0, 127));
    EXPECT_EQ(std::string(h.originalSubject), "Plans");
    // The later element wins; text beyond 8 bits becomes "?".
    EXPECT_EQ(std::string(h.originalAuthor), "Bo \xE9?");
    EXPECT_EQ(h.numOfPages, 3);
    // The digits before the first other character count: "12x" gives 12.
    EXPECT_EQ(h.numOfWords, 12);
    // The element Characters fills the count without spaces, and CharactersWithSpaces the other
    // one.
    EXPECT_EQ(h.numOfCharsNoSpace, 70);
    EXPECT_EQ(h.numOfCharsWithSpace, 81);
    EXPECT_EQ(o.result.sheetCount, 1);
}

TEST(WinWord2003, Settings)
{
    Opened o = Open(word::Document2003(
        "<w:p/>", "<o:Title>x</o:Title>",
        "<w:mirrorMargins w:val=\"off\"/><w:bordersDontSurroundHeader/><w:bordersDoNotSurroundFooter/>"
        "<w:trackRevisions/><w:defaultTabStop w:val=\"708\"/><w:doNotShadeFormData/>"
        "<w:compat><w:balanceSingleByteDoubleByteWidth w:val=\"off\"/><w:ulTrailSpace/>"
        "<w:doNotLeaveBackslashAlone w:val=\"on\"/><w:useWord2002TableStyleRules/><w:unknownFlag/></w:compat>"));
    ASSERT_EQ(o.result.code, 0);
    const XHead& h = o.result.head;
    EXPECT_EQ(h.mirrorMargins, 0); // "off" is off
    // Two bits are set, 0x04 for the header and 0x08 for the footer. One element is spelled with
    // Dont and the other with DoNot, so this also shows that both spellings are taken.
    EXPECT_EQ(h.borderOptions, 0x0C);
    EXPECT_EQ(h.trackRevisions, 1); // no value: on
    EXPECT_EQ(h.defaultTabWidth, 708);
    EXPECT_EQ(h.doNotShadeFormData, 1);
    EXPECT_EQ(h.balanceSBDB, 0);
    EXPECT_EQ(h.ulTrailSpace, 1);
    EXPECT_EQ(h.backslashToYen, 1);
    // The unknown flag that follows this one in w:compat is passed over and does not make the
    // import fail.
    EXPECT_EQ(h.useWord2002TableStyleRules, 1);
    // Stays 0 because the settings have no evenAndOddHeaders; the next test shows the 2 that the
    // element gives.
    EXPECT_EQ(h.headers, 0);

    // Together with the document above, these cover the ways to write a switch: "on" or no value
    // turns it on, while "off", "0" and "false" turn it off.
    Opened on = Open(word::Document2003("<w:p/>", "", "<w:trackRevisions w:val=\"on\"/><w:mirrorMargins/><w:alignBordersAndEdges/>"));
    EXPECT_EQ(on.result.head.trackRevisions, 1);
    EXPECT_EQ(on.result.head.mirrorMargins, 1);
    Opened off = Open(word::Document2003("<w:p/>", "", "<w:trackRevisions w:val=\"0\"/><w:mirrorMargins w:val=\"false\"/>"));
    EXPECT_EQ(off.result.head.trackRevisions, 0);
    EXPECT_EQ(off.result.head.mirrorMargins, 0);
    EXPECT_EQ(on.result.head.borderOptions, 0x01);
}

TEST(WinWord2003, EvenAndOddHeadersReachTheDocumentHead)
{
    Opened o = Open(word::Document2003("<w:p/>", "", "<w:evenAndOddHeaders/>"));
    ASSERT_EQ(o.result.code, 0);
    EXPECT_EQ(o.result.head.headers, 2);
}

TEST(WinWord2003, DocumentsWithoutPropertiesOrSettingsConvert)
{
    // Neither block, only the properties, and only the settings: each of the two has to be
    // optional by itself.
    for (const std::string& doc : {word::Document2003("<w:p/>"), word::Document2003("<w:p/>", "<o:Title>t</o:Title>"),
                                   word::Document2003("<w:p/>", "", "<w:view w:val=\"web\"/>")}) {
        Opened o = Open(doc);
        EXPECT_EQ(o.result.code, 0);
        ASSERT_GE(o.result.stories.size(), 1u);
        EXPECT_EQ(o.result.stories[0].kind, kStoryMain);
    }
    // The properties are known by their namespace, whatever its prefix.
    Opened other = Open("<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
                        "xmlns:p=\"urn:schemas-microsoft-com:office:office\">"
                        "<p:DocumentProperties><p:Title>t</p:Title></p:DocumentProperties><w:body><w:p/></w:body>"
                        "</w:wordDocument>");
    EXPECT_EQ(other.result.code, 0);
    EXPECT_EQ(std::string(other.result.head.originalTitle), "t");
}

TEST(WinWord2003, DefaultLanguages)
{
    Opened o = Open(word::Document2003("<w:p/>"));
    // These three stand when the document names no language of its own.
    EXPECT_EQ(o.latin, "en-US");
    EXPECT_EQ(o.eastAsian, "ja-JP");
    EXPECT_EQ(o.bidi, "he-IL");
}

TEST(WinWord2003, EmptyDocumentsConvertAndOtherRootsFail)
{
    // A body with nothing in it, or with only its section properties, still gives exactly one main
    // story, and that story has no text.
    for (const std::string& body : {std::string(""), std::string("<w:sectPr/>")}) {
        Opened o = Open(word::Document2003(body));
        EXPECT_EQ(o.result.code, 0) << body;
        ASSERT_EQ(o.result.Count(kStoryMain), 1u);
        EXPECT_TRUE(o.result.stories[0].text.empty());
    }
    std::string noBody = word::Document2003("");
    // Cuts out the 17 characters of the empty body element, 8 for the start tag and 9 for the end
    // tag, which leaves a sound root without a body.
    noBody.erase(noBody.find("<w:body>"), std::string("<w:body></w:body>").size());
    EXPECT_EQ(Open(noBody).result.code, 0);

    // The prefix w is bound to another namespace here, so the import itself has to refuse the
    // root, and it does so at the first selector, before any story is read.
    Opened wrong = Open("<w:document xmlns:w=\"urn:x\"><w:body/></w:document>");
    EXPECT_EQ(wrong.result.code, 22);
    EXPECT_EQ(wrong.result.failedAt, kSelInitAll);
    // The unclosed paragraph is enough to make this ill-formed, wherever the cut at 400 characters
    // falls.
    Opened broken = Open(word::Document2003("<w:p>").substr(0, 400));
    EXPECT_NE(broken.result.code, 0);
}

TEST(WinWord2003, DescriptorAndTableRow)
{
    EXPECT_STREQ(TL_WINWORD2003_IMP.name, "Word2003");
    EXPECT_EQ(TL_WINWORD2003_IMP.kind, 24);
    // No signature is given, as the importer knows its files by the root element and not by their
    // first bytes.
    EXPECT_EQ(TL_WINWORD2003_IMP.signatureCount, 0);
    EXPECT_EQ(TL_WINWORD2003_IMP.flagsC & kFlagCFolder, 0);
    // The position matters: this importer has the second row, behind the one for encrypted
    // packages.
    EXPECT_EQ(importDescTable[1].describe, &TL_WINWORD2003_IMP);
}

} // namespace

namespace {

// A document written as Word 2003 writes one, with sections, lists, a table, a footnote,
// an inline revision and two kinds of header.
TEST(WinWord2003, HandWrittenMemo)
{
    TempFolder folder;
    // Binary mode hands over the bytes as they are in the file, with no change to the line ends.
    std::ifstream in(std::string(MARLET_FIXTURES) + "/word/memo2003.xml", std::ios::binary);
    ASSERT_TRUE(in) << "no fixture word/memo2003.xml";
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The probe and the import see the same bytes, so an acceptance here is about the very
    // document that is converted below.
    EXPECT_EQ(Check(folder, bytes), 0);
    Opened o = Open(bytes);
    ASSERT_EQ(o.result.code, 0);
    const XHead& h = o.result.head;
    EXPECT_EQ(std::string(h.originalTitle), "Office move");
    EXPECT_EQ(std::string(h.originalAuthor), "Ann Example");
    EXPECT_EQ(h.numOfPages, 2);
    EXPECT_EQ(h.numOfCharsWithSpace, 428);
    EXPECT_EQ(h.mirrorMargins, 1);
    EXPECT_EQ(h.headers, 2);
    EXPECT_EQ(h.trackRevisions, 1);
    EXPECT_EQ(h.defaultTabWidth, 720);
    EXPECT_EQ(h.ulTrailSpace, 1);
    EXPECT_EQ(h.useWord2002TableStyleRules, 1);
    ASSERT_GE(o.result.stories.size(), 1u);
    EXPECT_EQ(o.result.stories[0].kind, kStoryMain);
}

} // namespace
