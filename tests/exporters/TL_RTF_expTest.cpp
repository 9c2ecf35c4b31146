/*
 * Exports small stories built in memory and checks the RTF that comes out, chiefly by finding
 * pieces in a given order and by testing that the groups balance. A story is a list of chunks,
 * each with its text and, where given, a function that fills the form, rule and page records;
 * control characters in the text stand for anchors, field marks and the ends of cells or sections.
 * Sub-stories are sent ahead of the main story, which then draws them in by key, by order or by
 * name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BPicture.h"
#include "RTFExportFixtures.h"

using namespace rtfexport;

namespace {

// type tells first (0), default (1) and even (2) headers and footers apart, mark is the key
// matched with uniqueBits in the main story's page record, and name is what a shape's text box is
// looked up by. Notes and comments need none of these, as they are matched by their order.
Story Sub(int16_t kind, std::vector<Chunk> chunks, int32_t type = 0, int32_t mark = 0, std::string name = {})
{
    Story s;
    s.kind = kind;
    s.type = type;
    s.mark = mark;
    s.name = std::move(name);
    s.chunks = std::move(chunks);
    return s;
}

size_t Count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    // The search goes on after the end of each hit, so matches don't overlap: "aa" is found once
    // in "aaa". The searched text must not be empty, as an empty string would be found at the same
    // place for ever.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) n++;
    return n;
}

// The pieces appear in this order, each after the one before.
::testing::AssertionResult InOrder(const std::string& s, std::vector<std::string> pieces)
{
    // This position stands just past the last hit, so other text may lie between two pieces. Where
    // two words must touch, a test puts them in one piece.
    size_t at = 0;
    for (const std::string& p : pieces) {
        size_t hit = s.find(p, at);
        if (hit == std::string::npos) return ::testing::AssertionFailure() << "no \"" << p << "\" after " << at << " in\n" << s;
        at = hit + p.size();
    }
    return ::testing::AssertionSuccess();
}

// depth is 1 for a cell of an outer table and 2 for one nested in it. lastOfRow marks the chunk
// that ends the row, which holds just the cell mark and no text. The values are captured by copy,
// since the function runs after Cell has returned.
Records Cell(int16_t depth, bool lastOfRow = false)
{
    return [=](XForm& f, XRule& r, XPage&) {
        f.txtData = 0;
        r.cellOfRow = depth;
        r.lastCellOfRow = lastOfRow ? 1 : 0;
        r.rows.rows = 2;
    };
}

Records Key(uint32_t key)
{
    return [=](XForm& f, XRule& r, XPage& p) {
        // Plain fills the records first, so that it can't undo the key written after it.
        Plain()(f, r, p);
        p.uniqueBits = key;
    };
}

// What the body holds: from the first paragraph on.
std::string Body(const std::string& rtf)
{
    size_t at = rtf.find("\\pard");
    return at == std::string::npos ? std::string() : rtf.substr(at);
}

} // namespace

TEST(RTFExporter, DescriptorAndRegistryRow)
{
    EXPECT_STREQ(TL_RTF_EXP.name, "RTF");
    EXPECT_STREQ(TL_RTF_EXP.family, "Word");
    EXPECT_EQ(TL_RTF_EXP.kind, 24);
    EXPECT_EQ(TL_RTF_EXP.flagsA, 0xBF);
    EXPECT_EQ(TL_RTF_EXP.flagsB, 0x26);
    EXPECT_EQ(TL_RTF_EXP.flagsC, 0x10);
    EXPECT_EQ(TL_RTF_EXP.storyMask, 0x00FF);
    EXPECT_EQ(TL_RTF_EXP.fileTypes[0].type, BFourCC("RTF "));
    EXPECT_EQ(TL_RTF_EXP.fileTypes[0].creator, BFourCC("MSWD"));
    EXPECT_STREQ(TL_RTF_EXP.fileTypes[0].extension, "rtf");
    EXPECT_EQ(exportDescTable[1].entry, &TL_RTF_EXP_NEW);
    EXPECT_EQ(exportDescTable[1].describe, &TL_RTF_EXP);
}

TEST(RTFExporter, ParagraphsInOrderInsideOneBalancedDocument)
{
    std::string rtf = Main({Chunk(u"First paragraph\r", Plain()), Chunk(u"Second "), Chunk(u"one\r"), Chunk(u"\r")});
    // rfind with position 0 can match at the very start and nowhere else, so this tests a prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\uc1\\deff0\\deflang1033\r\n", 0), 0u) << rtf;
    EXPECT_EQ(rtf.substr(rtf.size() - 3), "}\r\n");
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    EXPECT_EQ(Count(rtf, "First paragraph"), 1u);
    EXPECT_TRUE(InOrder(rtf, {"First paragraph}", "\r\n\\par }", "Second }", "one}", "\r\n\\par }"}));
    // A main paragraph of two runs has its properties once.
    std::string body = Body(rtf);
    // One for each of the three paragraphs: the first, the one made of two runs, and the empty
    // last one.
    EXPECT_EQ(Count(body, "\\pard"), 3u) << body;
}

TEST(RTFExporter, StoryWithoutParagraphEndGetsOne)
{
    std::string rtf = Main({Chunk(u"no end", Plain())});
    EXPECT_TRUE(InOrder(rtf, {"no end", "\r\n\\par }"}));
    EXPECT_TRUE(BalancedRTF(rtf));
}

TEST(RTFExporter, LongRunsSplitIntoRunsOf256Units)
{
    std::u16string text(300, u'x');
    std::string rtf = Main({Chunk(text + u"\r", Plain())});
    // 300 units make a run of 256 and one of 44; the space and the brace around each piece pin its
    // exact length.
    EXPECT_TRUE(InOrder(rtf, {" " + std::string(256, 'x') + "}", " " + std::string(44, 'x') + "}"}));
    EXPECT_EQ(Count(rtf, std::string(257, 'x')), 0u);
}

// With the three dropped units the text before \x07 has 259, so counting them would end the run
// three letters early. The literal breaks after \x07 because the escape would otherwise take the d
// as another hex digit.
TEST(RTFExporter, DroppedUnitsTakeNoRoomAndBoundariesEndTheirRuns)
{
    // Units 0, 30 and 31 are dropped; the 256 kept units before the page break fill one run.
    std::u16string text = std::u16string(100, u'a') + u'\x1E' + std::u16string(100, u'b') + u'\0' + u'\x1F' +
                          std::u16string(56, u'c') + u"\x07" u"d\ref";
    std::string rtf = Main({Chunk(text, Plain())});
    std::string full = " " + std::string(100, 'a') + std::string(100, 'b') + std::string(56, 'c') + "}";
    EXPECT_TRUE(InOrder(rtf, {full, "\\page ", " d}", "\\par }", "\\pard", " ef"})) << Body(rtf);
    EXPECT_TRUE(BalancedRTF(rtf));
}

// An even header (type 2) switches to the words for facing pages: the default header becomes
// \headerr, the default footer \footerr and the even header itself \headerl. Without one the plain
// words \header and \footer are used. An even footer alone doesn't change that and comes out as
// \footer. A first header (type 0) gives \headerf.
TEST(RTFExporter, HeadersAndFootersByKindAndSection)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int16_t, int32_t>> stories; // kind, type
        std::vector<std::string> groups;                   // in the order written
        std::vector<std::string> absent;
    } cases[] = {
        {"first and default header", {{kStoryHeader, 0}, {kStoryHeader, 1}}, {"{\\headerf ", "{\\header "}, {"\\headerr"}},
        {"default and even headers, one footer",
         {{kStoryHeader, 1}, {kStoryHeader, 2}, {kStoryFooter, 1}},
         {"{\\headerr ", "{\\headerl ", "{\\footerr "},
         {"{\\header ", "{\\footer "}},
        {"even footer only counts for footers", {{kStoryHeader, 1}, {kStoryFooter, 2}}, {"{\\header ", "{\\footer "}, {"\\headerr"}},
    };
    for (const Case& c : cases) {
        std::vector<Story> stories;
        int n = 0;
        // The digit tells the texts of the stories apart; 7 is the mark that Key(7) in the body
        // asks for, which ties them to its section.
        for (auto [kind, type] : c.stories)
            stories.push_back(Sub(kind, {Chunk(u"hf" + std::u16string(1, (char16_t)(u'0' + n++)) + u"\r", Plain())}, type, 7));
        Story main;
        main.chunks = {Chunk(u"body\r", Key(7))};
        stories.push_back(main);
        std::string rtf = Export(stories);
        EXPECT_TRUE(BalancedRTF(rtf)) << c.what << rtf;
        std::vector<std::string> groups;
        for (size_t i = 0; i < c.groups.size(); i++) {
            groups.push_back(c.groups[i]);
            groups.push_back("hf");
        }
        groups.push_back("body");
        EXPECT_TRUE(InOrder(rtf, groups)) << c.what;
        for (const std::string& a : c.absent) EXPECT_EQ(rtf.find(a), std::string::npos) << c.what << " " << a;
    }
}

TEST(RTFExporter, HeaderOfAKeyIsWrittenForEverySectionOfThatKey)
{
    Story header = Sub(kStoryHeader, {Chunk(u"Running head\r", Plain())}, 1, 7);
    Story other = Sub(kStoryHeader, {Chunk(u"Other head\r", Plain())}, 1, 9);
    Story main;
    // The \x08 chunks end sections, which gives three of them with keys 7, 7 and 9. The first
    // header is kept and written again for the second section, and the change of key brings in the
    // other one.
    main.chunks = {Chunk(u"one\r", Key(7)), Chunk(u"\x08", Plain(2)), Chunk(u"two\r", Key(7)), Chunk(u"\x08", Plain(2)),
                   Chunk(u"three\r", Key(9))};
    std::string rtf = Export({header, other, main});
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    EXPECT_EQ(Count(rtf, "Running head"), 2u) << rtf;
    EXPECT_EQ(Count(rtf, "Other head"), 1u);
    EXPECT_TRUE(InOrder(rtf, {"Running head", "one", "\\sect ", "Running head", "two", "\\sect ", "Other head", "three"}));
}

TEST(RTFExporter, KeptStoriesRepeatTheirParagraphPropertiesPerRun)
{
    Story header = Sub(kStoryHeader, {Chunk(u"two ", Plain()), Chunk(u"runs\r")}, 1, 7);
    Story main;
    main.chunks = {Chunk(u"body ", Key(7)), Chunk(u"text\r")};
    std::string rtf = Export({header, main});
    size_t head = rtf.find("{\\header "), body = rtf.find("body");
    ASSERT_NE(head, std::string::npos);
    // Before each run of the header and its paragraph end; once for the body's paragraph.
    EXPECT_EQ(Count(rtf.substr(head, body - head), "\\pard"), 4u);
    // The body's \pard stands ahead of the word body and so fell into the count above; its second
    // run adds none.
    EXPECT_EQ(Count(rtf.substr(body), "\\pard"), 0u);
}

// The runs of a row and of a kept story are written after later chunks changed the block's
// rule; the paragraphs of the main story each refill the one rule the runs share.
TEST(RTFExporter, EveryParagraphKeepsTheRuleItStartedWith)
{
    auto indent = [](Records base, int32_t left) {
        return [=](XForm& f, XRule& r, XPage& p) {
            base(f, r, p);
            r.indentLeft = left;
        };
    };
    Story header = Sub(kStoryHeader, {Chunk(u"h1\r", indent(Plain(), 101)), Chunk(u"h2\r", indent(Plain(), 102))}, 1, 7);
    Story main;
    // Each nonzero indent is unique, so the output shows which chunk's rule a paragraph was
    // written with: 1xx for the header, 2xx for cells, 3xx for body paragraphs. An indent of 0, as
    // in p0 and p3, writes no \li.
    main.chunks = {Chunk(u"p0\r", indent(Key(7), 0)), Chunk(u"A\x10", indent(Cell(1), 201)), Chunk(u"B\x10", indent(Cell(1), 202)),
                   Chunk(u"\x10", indent(Cell(1, true), 203)), Chunk(u"p1", indent(Plain(), 301)), Chunk(u" more\r"),
                   Chunk(u"p2\r", indent(Plain(), 302)), Chunk(u"p3\r", indent(Plain(), 0)),
                   Chunk(u"p4\r", indent(Plain(), 304))};
    std::string rtf = Export({header, main});
    EXPECT_TRUE(BalancedRTF(rtf)) << Body(rtf);
    EXPECT_TRUE(InOrder(rtf, {"\\li101", "h1", "\\li102", "h2", "p0", "\\li201", "A}", "\\li202", "B}", "\\li203",
                              "\\row ", "\\li301", "p1", " more", "\\li302", "p2", "p3", "\\li304", "p4"}))
        << Body(rtf);
    // Looks at the words between the last \pard before p3 and its text. With an indent of 0, an
    // \li found there would be left over from another paragraph, such as the 302 of p2.
    size_t p3 = rtf.find("p3");
    ASSERT_NE(p3, std::string::npos);
    EXPECT_EQ(rtf.substr(rtf.rfind("\\pard", p3), p3 - rtf.rfind("\\pard", p3)).find("\\li"), std::string::npos);
    EXPECT_EQ(Count(rtf, "\\li301"), 1u);
}

TEST(RTFExporter, FieldAndBookmarkStoriesAreDeclined)
{
    TempFolder dir;
    dir.Write("out.rtf", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_RTF_EXP_NEW(&TL_RTF_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->file.fName = Uni("out.rtf");
    block->file.fFolder = dir.Folder();
    for (int16_t selector : {0, 1}) {
        block->selector = selector;
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0);
    }
    for (int16_t kind : {kStoryField, kStoryBookMark}) {
        block->selector = ExportOpenSelector(kind);
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0);
        // A selector left as it was sent means no; an accepted one would come back as kReplyYes.
        EXPECT_EQ(block->selector, ExportOpenSelector(kind)) << kind;
    }
    // Selector 22 isn't sent here, so the exporter goes away with its sheet open. It is destroyed
    // by hand while the block still exists, as the order of the declarations would destroy the
    // block first.
    exporter.reset();
    CBaseTask::DestroyBlock(block.get());
}

TEST(RTFExporter, NotesAndCommentsAtTheirAnchorsByOrder)
{
    Story f1 = Sub(kStoryFootnote, {Chunk(u"\x02", Plain()), Chunk(u" Note one\r")});
    Story f2 = Sub(kStoryFootnote, {Chunk(u"Note two, first\r", Plain()), Chunk(u"Note two, second\r")});
    Story e1 = Sub(kStoryEndnote, {Chunk(u"End note\r", Plain())});
    Story c1 = Sub(kStoryComment, {Chunk(u"Remark\r", Plain())});
    Story main;
    // \x1B anchors a footnote, \x1C an endnote and \x0E a comment. Each takes the next story of
    // its own kind: the first two \x1B get f1 and f2, and the third, with no story left, writes a
    // bare \chftn. The \x02 inside f1 is the note's own number and gives the second \chftn.
    main.chunks = {Chunk(u"a", Plain()), Chunk(u"\x1B"), Chunk(u"b"), Chunk(u"\x1B"), Chunk(u"c"),
                   Chunk(u"\x1B"), Chunk(u"d"), Chunk(u"\x1C"), Chunk(u"e"), Chunk(u"\x0E"), Chunk(u"f\r")};
    std::string rtf = Export({f1, f2, e1, c1, main});
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    // The endnote is written as {\footnote\ftnalt and isn't counted, since the searched text ends
    // in a space.
    EXPECT_EQ(Count(rtf, "{\\footnote "), 2u);
    EXPECT_TRUE(InOrder(rtf, {"a}", "\\chftn {\\footnote ", "\\chftn ", "Note one", "}\r\n", "b}", "{\\footnote ",
                              "Note two, first", "\\par ", "Note two, second", "}\r\n", "c}", "\\chftn }", "d}",
                              "\\chftn {\\footnote\\ftnalt ", "End note", "e}", "\\chatn{\\*\\annotation ", "Remark",
                              "f}"}));
    // A note's closing paragraph end is its group's end; a comment keeps its own.
    EXPECT_EQ(Count(rtf.substr(rtf.find("{\\footnote "), rtf.find("b}") - rtf.find("{\\footnote ")), "\\par "), 0u);
}

TEST(RTFExporter, FieldGroupsAlwaysBalance)
{
    // \x18 opens a field, \x19 parts its instruction from its result and \x14 closes it. The cases
    // leave out, nest or spread these marks, and the groups have to balance all the same while the
    // text stays.
    const std::u16string begin = u"\x18", sep = u"\x19", end = u"\x14";
    struct Case {
        const char* what;
        std::vector<std::u16string> chunks;
        std::vector<std::string> pieces;
    } cases[] = {
        {"page number", {begin, u"PAGE", sep, u"3", end, u"\r"},
         {"{\\field{\\*\\fldinst ", "PAGE}", "}}{\\fldrslt ", "3}", "}}}}"}},
        {"end without begin", {u"x", end, u"\r"}, {"x}"}},
        {"separator without begin", {u"x", sep, u"y\r"}, {"x}", "y}"}},
        {"begin never ended", {u"x", begin, u"REF a", sep, u"r\r"}, {"REF a}", "r}"}},
        {"nested in the instruction", {begin, u"IF ", begin, u"PAGE", sep, u"1", end, u" = 1", sep, u"yes", end, u"\r"},
         {"IF }", "PAGE}", "1}", " = 1}", "yes}"}},
        {"across paragraphs", {begin, u"TOC", sep, u"one\r", u"two\r", end, u"after\r"}, {"one}", "two}", "after}"}},
    };
    for (const Case& c : cases) {
        std::vector<Chunk> chunks;
        for (const std::u16string& t : c.chunks) chunks.emplace_back(t, Plain());
        std::string rtf = Main(chunks);
        EXPECT_TRUE(BalancedRTF(rtf)) << c.what << "\n" << Body(rtf);
        EXPECT_TRUE(InOrder(rtf, c.pieces)) << c.what;
    }
    // Deeper than the writer keeps: still balanced, and the text is all there.
    std::vector<Chunk> deep;
    // 600 begins go past the depth the writer tracks, so the 600 ends have to match up without a
    // kept entry for each.
    for (int i = 0; i < 600; i++) deep.emplace_back(begin, Plain());
    deep.emplace_back(u"core", Plain());
    for (int i = 0; i < 600; i++) deep.emplace_back(end, Plain());
    deep.emplace_back(u"tail\r", Plain());
    std::string rtf = Main(deep);
    EXPECT_TRUE(BalancedRTF(rtf));
    EXPECT_TRUE(InOrder(rtf, {"core}", "tail}"}));
}

TEST(RTFExporter, SimpleFieldsKeepEveryCharacter)
{
    std::string rtf = Main({Chunk(u"HYPERLINK \"http://example.org/\u00E4\"{Caf\u00E9 {x}", Plain(24)), Chunk(u"\r", Plain())});
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    EXPECT_TRUE(InOrder(rtf, {"{\\field {\\*\\fldinst {HYPERLINK \"http://example.org/\\u228\\'8a\"} }{\\fldrslt {",
                              " Caf\\u233\\'8e \\{x\\}}}}"}));
    // An instruction of two characters is no field; its result stays as text.
    std::string none = Main({Chunk(u"AB{r}", Plain(24)), Chunk(u"\r", Plain())});
    // The r} after the short instruction is plain text, so its brace comes out escaped as well.
    EXPECT_EQ(none.find("\\field"), std::string::npos);
    EXPECT_TRUE(InOrder(none, {" r\\}}"})) << none;
}

// A field's begin leaves its group open around the whole field: the group carries no words
// of the begin's run, so each run of the result keeps only its own.
TEST(RTFExporter, FieldResultRunsKeepTheirOwnFormatting)
{
    auto bold = [](int32_t face) {
        return [=](XForm& f, XRule& r, XPage& p) {
            Plain()(f, r, p);
            f.txtFace = face;
        };
    };
    // In RTF a group hands its formatting down to the groups inside it, so \b on the open field
    // group would make the second run bold as well. The pieces fix the last word before each text:
    // \b for the first run, \accnone for the second.
    std::string rtf = Main({Chunk(u"\x18", bold(kFaceBold)), Chunk(u"HYPERLINK x", bold(kFaceBold)),
                            Chunk(u"\x19", bold(kFaceBold)), Chunk(u"first", bold(kFaceBold)), Chunk(u"second", bold(0)),
                            Chunk(u"\x14", bold(0)), Chunk(u"\r", bold(0))});
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    EXPECT_TRUE(InOrder(rtf, {"{{\\field{\\*\\fldinst ", "\\b HYPERLINK x}", "{\\fldrslt ", "\\b first}",
                              "\\accnone second}"}));
}

// A simple field's chunk comes in pieces where its encoding changes or its run is full: the
// first piece opens the field and the others go on with its instruction or its result.
TEST(RTFExporter, PiecesOfASimpleFieldMakeOneField)
{
    auto code = [](int32_t txtCode, int32_t data = 24) {
        return [=](XForm& f, XRule& r, XPage& p) {
            Plain(data)(f, r, p);
            f.txtCode = txtCode;
        };
    };
    const int32_t latin = 1280, greek = 1283;
    // A chunk in another encoding goes on with the open field, while one in the same encoding
    // begins a new field, as PAGE and NUMPAGES show. The two Greek letters would be too short for
    // an instruction, but as a later piece they are part of the result.
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
        size_t fields;
        std::vector<std::string> pieces;
    } cases[] = {
        {"result across encodings",
         {Chunk(u" MERGEFIELD Name {Dear ", code(latin)), Chunk(u"\u03a9", code(greek)), Chunk(u"mega friend", code(latin)),
          Chunk(u"\r", Plain())},
         1, {"{\\field {\\*\\fldinst {MERGEFIELD Name} }{\\fldrslt {", " Dear }", " \\u937\\'d9}", " mega friend}}}"}},
        {"a piece of two characters",
         {Chunk(u"PAGE{", code(latin)), Chunk(u"\u03a9\u03b1", code(greek)), Chunk(u"\r", Plain())},
         1, {"{\\*\\fldinst {PAGE} }{\\fldrslt {", " \\u937\\'d9\\u945\\'e1}}}"}},
        {"instruction across encodings",
         {Chunk(u"HYPERLINK \"caf", code(latin)), Chunk(u"\u00e9", code(greek)), Chunk(u"\"{link", code(latin)),
          Chunk(u"\r", Plain())},
         1, {"{\\*\\fldinst {HYPERLINK \"caf}{\\u233\\'5f}{\"} }{\\fldrslt {", " link}}}"}},
        {"two fields one after the other",
         {Chunk(u"PAGE{1", code(latin)), Chunk(u"NUMPAGES{2", code(latin)), Chunk(u"\r", Plain())},
         2, {"{PAGE} }{\\fldrslt {", " 1}}}{\\field ", "{NUMPAGES} }{\\fldrslt {", " 2}}}"}},
        {"an instruction that never ends", {Chunk(u"REF x", code(latin)), Chunk(u"\r", Plain())}, 1,
         {"{\\*\\fldinst {REF x} }{\\fldrslt }}"}},
    };
    for (auto& c : cases) {
        std::string rtf = Main(c.chunks);
        EXPECT_TRUE(BalancedRTF(rtf)) << c.what << "\n" << Body(rtf);
        // \fldinst and \fldrslt don't contain \field, so this counts whole fields.
        EXPECT_EQ(Count(rtf, "\\field"), c.fields) << c.what << "\n" << Body(rtf);
        EXPECT_TRUE(InOrder(rtf, c.pieces)) << c.what;
    }
}

TEST(RTFExporter, BookmarksNestAndKeepTheirNames)
{
    // 80 starts a bookmark and takes its text as the name; 81 ends the one opened last, and its
    // own text isn't used as a name. The first two ends close Beßta and then Alpha, and the third
    // finds nothing open. The bookmark named Open never gets an end and is closed at the end of
    // the story.
    std::string rtf = Main({Chunk(u"Alpha", Plain(80)), Chunk(u"Be\u00DFta", Plain(80)), Chunk(u"inside", Plain()),
                            Chunk(u"Q", Plain(81)), Chunk(u"Q", Plain(81)), Chunk(u"Q", Plain(81)), Chunk(u"X", Plain(80)),
                            Chunk(u"Q", Plain(81)), Chunk(u"Open", Plain(80)), Chunk(u"end\r", Plain())});
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    EXPECT_TRUE(InOrder(rtf, {"{\\*\\bkmkstart Alpha}", "{\\*\\bkmkstart Be\\u223\\'dfta}", "inside",
                              "{\\*\\bkmkend Be\\u223\\'dfta}", "{\\*\\bkmkend Alpha}", "{\\*\\bkmkstart Open}", "end",
                              "{\\*\\bkmkend Open}"}));
    EXPECT_EQ(Count(rtf, "bkmkend"), 3u); // the third end has no bookmark; one-letter names write nothing
    EXPECT_EQ(rtf.find("bkmkstart X"), std::string::npos);
}

// The importer's marks are taken out and Hebrew brackets are turned back, so )a( comes out as (a).
// Arabic brackets arrive unmirrored here and stay as they are.
TEST(RTFExporter, RightToLeftTextStaysInLogicalOrder)
{
    // As the importer gives it: neutral stretches inside U+202E ... U+202C, and the brackets
    // of Hebrew runs mirrored.
    struct Case {
        const char* what;
        short language;
        std::u16string text;
        std::vector<std::string> rtf;
    } cases[] = {
        {"Hebrew", 1037, u"\u05E9\u05DC\u05D5\u05DD\u202E 123 )a(\u202C\u05D0\r",
         {"\\u1513", "\\u1500", "\\u1493", "\\u1501", " 123 (a)}", "\\u1488"}},
        {"Arabic", 1025, u"\u0633\u0644\u0627\u0645\u202E 2024 (b)\u202C\u0627\r",
         {"\\u1587", "\\u1604", "\\u1575", "\\u1605", " 2024 (b)}", "\\u1575"}},
    };
    for (const Case& c : cases) {
        std::string rtf = Main({Chunk(c.text, Plain(0, c.language))});
        EXPECT_TRUE(BalancedRTF(rtf)) << c.what;
        // 8238 is U+202E and 8236 is U+202C, so neither mark may reach the output as a character.
        EXPECT_EQ(rtf.find("\\u8238"), std::string::npos) << c.what;
        EXPECT_EQ(rtf.find("\\u8236"), std::string::npos) << c.what;
        EXPECT_NE(rtf.find("\\rtlch"), std::string::npos) << c.what;
        EXPECT_EQ(rtf.find("\\ltrch "), std::string::npos) << c.what;
        EXPECT_TRUE(InOrder(rtf, c.rtf)) << c.what;
    }

    // An explicit left-to-right embedding becomes a left-to-right run.
    std::string embedded = Main({Chunk(u"\u05D0\u202AABC\u202C\u05D1\r", Plain(0, 1037))});
    EXPECT_TRUE(InOrder(embedded, {"\\u1488", "\\ltrch ABC}", "\\u1489"})) << Body(embedded);
    // Embeddings deeper than the stack: nothing overruns, and the pops still match.
    std::u16string deep;
    for (int i = 0; i < 3000; i++) deep += u'\u202A';
    deep += u"in";
    for (int i = 0; i < 3000; i++) deep += u'\u202C';
    deep += u"\u05D0\r";
    std::string overflow = Main({Chunk(deep, Plain(0, 1037))});
    EXPECT_TRUE(InOrder(overflow, {"\\ltrch in}", "\\u1488"}));
    // Once the 3000 pops have matched the 3000 pushes, the letter after them is outside the
    // embedding again; a lost count would leave it in a left-to-right run.
    EXPECT_EQ(overflow.find("\\ltrch \\u1488"), std::string::npos);
    // Other languages keep the marks as text.
    std::string latin = Main({Chunk(u"\u202Bx\u202C\r", Plain())});
    EXPECT_NE(latin.find("\\u8235"), std::string::npos);
}

// A chunk with just \x10 ends a row when it is marked as the last of it, and otherwise a cell
// whose text came before: the one after the nested row closes the cell that C began.
TEST(RTFExporter, TablesKeepTheirCellsAndNestedRows)
{
    // Outer row of two cells; the first holds a nested table of one row of two cells.
    std::string rtf = Main({Chunk(u"Before\r", Plain()), Chunk(u"A\x10", Cell(1)), Chunk(u"B\x10", Cell(1)),
                            Chunk(u"\x10", Cell(1, true)), Chunk(u"C\r", Cell(1)), Chunk(u"i1\x10", Cell(2)),
                            Chunk(u"i2\x10", Cell(2)), Chunk(u"\x10", Cell(2, true)), Chunk(u"\x10", Cell(1)),
                            Chunk(u"D\x10", Cell(1)), Chunk(u"\x10", Cell(1, true)), Chunk(u"After\r", Plain())});
    EXPECT_TRUE(BalancedRTF(rtf)) << Body(rtf);
    // A, B, the cell around the nested table and D give four. \nestcell and \nestrow don't count
    // here, as the searched words begin with the backslash.
    EXPECT_EQ(Count(rtf, "\\cell "), 4u);
    EXPECT_EQ(Count(rtf, "\\row "), 2u);
    EXPECT_EQ(Count(rtf, "\\nestcell "), 2u);
    EXPECT_EQ(Count(rtf, "\\nestrow "), 1u);
    EXPECT_TRUE(InOrder(rtf, {"Before", "\\intbl", "A}", "\\cell ", "B}", "\\cell ", "\\row ", "C}", "\\itap2 ", "i1}",
                              "\\nestcell ", "i2}", "\\nestcell ", "{\\*\\nesttableprops \\trowd", "\\nestrow }",
                              "\\cell ", "D}", "\\cell ", "\\row ", "After"}));
}

TEST(RTFExporter, PicturesAsHexadecimalLines)
{
    auto png = [](unsigned long bytes) {
        return [bytes]() {
            // The order is top, left, bottom, right, so the picture is 1440 twips wide and 720
            // high. That is 1 inch by half an inch, or 2540 by 1270 hundredths of a millimetre in
            // \picw and \pich.
            Rect rect{0, 0, 720, 1440};
            std::vector<unsigned char> data(bytes, 0xAB);
            return new CPicture(6, rect, bytes, 0, data.data(), nullptr, 0);
        };
    };
    // A line holds 65 bytes, or 130 digits. 65 bytes fill one line and leave nothing after its
    // line end; the 66th starts a second line.
    for (unsigned long bytes : {65ul, 66ul}) {
        Chunk picture(u"\x01", Plain());
        picture.picture = png(bytes);
        std::string rtf = Main({picture, Chunk(u"\r", Plain())});
        std::string line(130, 'a');
        for (size_t i = 1; i < line.size(); i += 2) line[i] = 'b';
        std::string expected = "{\\pict\\pngblip\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 \r\n" + line + "\r\n" +
                               (bytes == 66 ? "ab" : "") + "}\r\n";
        EXPECT_NE(rtf.find(expected), std::string::npos) << bytes << "\n" << Body(rtf);
        EXPECT_TRUE(BalancedRTF(rtf));
    }
}

// A crop is a signed fraction of a side: a negative one adds room around the picture, and
// a scale stays positive, as a reader drops a picture of a scale below 1.
TEST(RTFExporter, CropsGiveScalesAboveZero)
{
    // A crop counts in 65536ths of the side: -16384 of 1440 is -360, a quarter added. The scale is
    // the shown width over the width left after cropping, rounded down: 1200 of 1440 + 360 is 66,
    // 1200 of 1440 + 720 + 720 is 41, and 1200 of 1440 - 360 is 111. Shown at 1800 the first case
    // has a scale of 100, and the scale words are left out.
    struct Case {
        const char* what;
        int16_t left, right;
        int16_t shownWidth;
        std::string words;
    } cases[] = {
        {"room on the left, shown as wide", -16384, 0, 1800, "\\picw2540\\pich1270\\piccropt0\\piccropb0\\piccropl-360\\piccropr0"},
        {"room on the left, shown narrower", -16384, 0, 1200,
         "\\picscalex66\\picscaley100\\picw2540\\pich1270\\piccropt0\\piccropb0\\piccropl-360\\piccropr0"},
        {"the most room either way", -32768, -32768, 1200,
         "\\picscalex41\\picscaley100\\picw2540\\pich1270\\piccropt0\\piccropb0\\piccropl-720\\piccropr-720"},
        {"a quarter cut", 16384, 0, 1200, "\\picscalex111\\picscaley100\\picw2540\\pich1270\\piccropt0\\piccropb0\\piccropl360\\piccropr0"},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        Rect shown{0, 0, 720, c.shownWidth};
        std::vector<unsigned char> data(4, 0xAB);
        CPicture picture(6, shown, data.size(), 0, data.data(), nullptr, 0);
        picture.fOriginalRect = Rect{0, 0, 720, 1440};
        picture.fCropRect = Rect{0, c.left, 0, c.right};
        std::string out = w.Written([&](CRTFFile& f) { f.RTF_WriteDataPict(&picture, 6); });
        EXPECT_NE(out.find("{\\pict\\pngblip" + c.words), std::string::npos) << c.what << ": " << out;
    }
}

TEST(RTFExporter, ShapeTextTakesItsPictureAndTextBoxes)
{
    std::string longWord(40000, 'w');
    // The shape's text has two places to fill: the empty \sv of pib takes the picture's bytes as a
    // \pict group, and UUTT8SSBox 1VV9WW takes the text of the box story named Box 1. The long
    // value checks that 40000 characters after them pass through whole and once.
    std::string shape = "{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv }}{\\shptxt UUTT8SSBox 1VV9WW}{\\sp{\\sn x}{\\sv " +
                        longWord + "}}}}";
    Chunk picture(u"\x01", Plain());
    picture.picture = [shape]() {
        Rect rect{0, 0, 20, 20};
        unsigned char bytes[2] = {0x12, 0x34};
        CPicture* p = new CPicture(6, rect, 2, shape.size(), bytes, (void*)shape.data(), 0);
        p->fFlag = 1;
        return p;
    };
    Story box1 = Sub(kStoryGraphic, {Chunk(u"Boxed text\r", Plain())}, 0, 0, "Box 1");
    // When two stories share a name, the shape takes the first one sent.
    Story box2 = Sub(kStoryGraphic, {Chunk(u"Second of the name\r", Plain())}, 0, 0, "Box 1");
    Story main;
    main.chunks = {picture, Chunk(u"\r", Plain())};
    std::string rtf = Export({box1, box2, main});
    EXPECT_TRUE(BalancedRTF(rtf)) << Body(rtf).substr(0, 400);
    EXPECT_TRUE(InOrder(rtf, {"{\\sp{\\sn pib}{\\sv {\\pict\\pngblip", "1234}", "{\\shptxt ", "Boxed text", "}{\\sp{\\sn x}"}));
    EXPECT_EQ(rtf.find("Second of the name"), std::string::npos);
    EXPECT_EQ(rtf.find("UUTT8SS"), std::string::npos);
    EXPECT_EQ(Count(rtf, longWord), 1u);
}

TEST(RTFExporter, TextBoxInsideItsOwnStoryIsNotFollowed)
{
    auto shape = [](const std::string& text) {
        return [text]() {
            Rect rect{0, 0, 20, 20};
            CPicture* p = new CPicture(6, rect, 0, text.size(), nullptr, (void*)text.data(), 0);
            p->fFlag = 1;
            return p;
        };
    };
    Chunk inner(u"\x01", Plain());
    // The box story holds a shape that asks for the same box, which would go on without end if it
    // were followed.
    inner.picture = shape("{\\shp{\\shptxt UUTT8SSLoopVV9WW}}");
    Story loop = Sub(kStoryGraphic, {inner, Chunk(u"Inner text\r", Plain())}, 0, 0, "Loop");
    Chunk outer(u"\x01", Plain());
    outer.picture = shape("{\\shp{\\shptxt UUTT8SSLoopVV9WW}}");
    Story main;
    main.chunks = {outer, Chunk(u"\r", Plain())};
    std::string rtf = Export({loop, main});
    EXPECT_TRUE(BalancedRTF(rtf));
    EXPECT_EQ(Count(rtf, "Inner text"), 1u);
    // The inner shape keeps its \shptxt group but gets no text, so the group is there twice and
    // the story's text once.
    EXPECT_EQ(Count(rtf, "{\\shptxt "), 2u);
}

TEST(RTFExporter, DocumentWithoutSubStoriesHasTheHeadThenTheBody)
{
    std::string rtf = Main({Chunk(u"Only\r", Plain())});
    // The list tables are written even when empty, ahead of the info group and the first
    // paragraph.
    EXPECT_TRUE(InOrder(rtf, {"{\\rtf1", "{\\*\\listtable}", "{\\*\\listoverridetable}", "{\\info", "\\pard", "Only", "}\r\n"}));
    EXPECT_TRUE(BalancedRTF(rtf));
}
