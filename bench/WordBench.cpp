// A generated Word document of 1,250 to 5,000 paragraphs (mixed runs, a table every 50
// paragraphs, list items, footnotes; 5,000 paragraphs are about 500 pages) imported into the
// intermediate document, beside the time libxml2 takes to parse its document.xml alone.
// Each import also runs once in a child process, whose peak memory is reported. And the
// whole conversion of one text on a template of 10 and of 3,000 styles.
// MARLET_BENCH_KEEP=<folder> keeps the generated documents there.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "BEngine.h"
#include "BEngineImp.h"
#include "BenchPackage.h"
#include "BFolders.h"
#include "BPreferences.h"
#include "BRelationship.h"
#include "BResources.h"
#include "BTranslator.h"
#include "Marlet.h"
#include "TL_WinWord2007_imp.h"

namespace fs = std::filesystem;

namespace {

// Takes the bytes one by one as units, so the result is right for ASCII paths. Whatever exceeds
// 255 bytes is dropped, which keeps the length within the name's array.
HFSUniStr255 Name(const std::string& s)
{
    HFSUniStr255 u{};
    for (unsigned char c : s) {
        if (u.length == 255) break;
        u.unicode[u.length++] = c;
    }
    return u;
}

// The generators below pick a word with an index modulo 16, so the list must keep 16 entries or
// those expressions must change with it.
const char* const kWords[] = {"office", "report", "quarter", "figures", "growth", "market", "budget", "plan",
                              "review", "team",   "project", "result",  "number", "letter", "notice", "meeting"};

// Returns the text of document.xml and fills footnotes with the part that belongs to it. The two
// are built in one pass because a reference in the body and its note must carry the same id.
std::string DocumentXML(int paragraphs, std::string& footnotes)
{
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::string body;
    // An estimate of the size that spares repeated copying while the string grows. A wrong figure
    // costs some reallocation and nothing else.
    body.reserve((size_t)paragraphs * 700);
    uint32_t seed = 2024;
    // The fixed seed makes the text repeatable, so timings of separate runs can be compared. The
    // assignment happens first, then the comma yields the shifted value. The shift matters: the
    // lowest four bits of such a generator repeat after 16 draws, so without it next() % 16 would
    // go through the words in one fixed cycle.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int notes = 0;
    // The two separators take the ids -1 and 0, so the notes of the text are numbered from 1.
    footnotes = "<w:footnotes xmlns:w=\"" + w + "\"><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r>"
                "<w:separator/></w:r></w:p></w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\">"
                "<w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>";
    for (int p = 1; p <= paragraphs; p++) {
        // Two neighbouring paragraphs in ten are list items, such as 3 and 4 or 13 and 14, so the
        // lists are short and are interrupted by ordinary text.
        bool item = p % 10 == 3 || p % 10 == 4;
        body += item ? "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                     : "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
        for (int r = 0; r < 6; r++) {
            // Indexed by the run number, so the table needs one entry for each of the six runs.
            // The empty strings leave a run without properties.
            static const char* const props[] = {"", "<w:rPr><w:b/></w:rPr>", "<w:rPr><w:i/></w:rPr>",
                                                "<w:rPr><w:color w:val=\"1F497D\"/></w:rPr>", "",
                                                "<w:rPr><w:sz w:val=\"20\"/><w:u w:val=\"single\"/></w:rPr>"};
            body += "<w:r>";
            body += props[r];
            body += "<w:t xml:space=\"preserve\">";
            for (int k = 0; k < 10; k++) {
                body += kWords[next() % 16];
                body += ' ';
            }
            body += "</w:t></w:r>";
        }
        // Paragraphs 7, 107, 207 and so on get a note, which makes 13 for 1,250 paragraphs and 50
        // for 5,000. The counter is raised first, so the reference and the note below it use the
        // same id.
        if (p % 100 == 7) {
            notes++;
            body += "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"" +
                    std::to_string(notes) + "\"/></w:r>";
            footnotes += "<w:footnote w:id=\"" + std::to_string(notes) + "\"><w:p><w:r><w:footnoteRef/></w:r>"
                         "<w:r><w:t xml:space=\"preserve\"> Note " + std::to_string(notes) + ".</w:t></w:r></w:p>"
                         "</w:footnote>";
        }
        body += "</w:p>";
        // The table comes after the paragraph has been closed, since in the body tables stand
        // beside paragraphs and not within them. 5,000 paragraphs give 100 tables of four rows by
        // three cells.
        if (p % 50 == 0) {
            body += "<w:tbl><w:tblPr><w:tblW w:w=\"9000\" w:type=\"dxa\"/><w:tblBorders><w:top w:val=\"single\" "
                    "w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid>"
                    "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
            for (int row = 0; row < 4; row++) {
                body += "<w:tr>";
                for (int c = 0; c < 3; c++)
                    body += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
                            std::string(kWords[next() % 16]) + " " + std::to_string(next() % 1000) +
                            "</w:t></w:r></w:p></w:tc>";
                body += "</w:tr>";
            }
            body += "</w:tbl>";
        }
    }
    footnotes += "</w:footnotes>";
    // The section properties must be the last child of the body. Sizes are in twentieths of a
    // point, 1,440 to the inch: 12240 by 15840 is 8.5 by 11 inches, with margins of one inch.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"" + w +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" + body +
           "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr></w:body></w:document>";
}

using bench::Parts;
using bench::WritePackage;

// The parts every generated package starts with: its content types, its relationships and
// those of word/document.xml, to a part "<type>.xml" beside it for each of types.
Parts PackageHead(std::initializer_list<const char*> types)
{
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string main = rels;
    int id = 0;
    // The type serves both as the end of the relationship's address and as the file name, so this
    // works for parts named after their type. For {"footnotes", "numbering"} it writes rId1 to
    // footnotes.xml and rId2 to numbering.xml.
    for (const char* type : types)
        main += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"" + rel + type + "\" Target=\"" + type +
                ".xml\"/>";
    // Content types are given by extension alone, so a caller can add further .xml parts without
    // an entry here.
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rel +
                            "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/_rels/document.xml.rels", main + "</Relationships>"},
    };
}

// The folder is created when missing and is not removed here, so the generated packages outlast
// the run and are written again under the same names by the next one.
fs::path BenchFolder()
{
    const char* keep = std::getenv("MARLET_BENCH_KEEP");
    fs::path folder = keep ? fs::path(keep) : fs::temp_directory_path() / "marlet-bench";
    fs::create_directories(folder);
    return folder;
}

// The XML is kept beside the package's path so that the parser benchmark works on exactly the text
// that the import reads from the package.
struct Generated {
    std::string path;
    std::string documentXML;
};

const Generated& MakeDocument(int paragraphs)
{
    // Each size is generated once per process, however often the library calls a benchmark. The
    // returned reference points into the vector and holds until another size is added, which may
    // move the elements. A benchmark asks for one size and keeps the reference for that call
    // alone.
    static std::vector<std::pair<int, Generated>> made;
    for (auto& [n, g] : made)
        if (n == paragraphs) return g;
    fs::path folder = BenchFolder();
    Generated g;
    g.path = (folder / ("paragraphs" + std::to_string(paragraphs) + ".docx")).string();
    std::string footnotes;
    // This call has to come before the parts are listed, because it also fills footnotes.
    g.documentXML = DocumentXML(paragraphs, footnotes);
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    Parts parts = PackageHead({"footnotes", "numbering"});
    // The numId 1 defined here is the one the list items of DocumentXML refer to. They use level
    // 0, the single level defined.
    parts.insert(parts.end(), {
        {"word/numbering.xml",
         "<w:numbering xmlns:w=\"" + w + "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
         "w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xE2\x80\xA2\"/><w:pPr><w:ind w:left=\"720\" "
         "w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
         "</w:num></w:numbering>"},
        {"word/styles.xml", "<w:styles xmlns:w=\"" + w + "\"><w:style w:type=\"paragraph\" w:default=\"1\" "
                            "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style></w:styles>"},
        {"word/footnotes.xml", footnotes},
        {"word/document.xml", g.documentXML},
    });
    WritePackage(g.path, parts);
    made.push_back({paragraphs, g});
    return made.back().second;
}

// Called at the start of the benchmarks and effective the first time only, as a repeat would
// allocate a second relationships table. The environment is set before the resources are loaded,
// and a MARLET_RESOURCES given by the user is respected. Default preferences are set in place of a
// preferences file, so results do not depend on the user's settings.
void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("LC_ALL", "C", 1);
    if (!std::getenv("MARLET_RESOURCES")) setenv("MARLET_RESOURCES", MARLET_BENCH_RESOURCES, 1);
    BReloadResources();
    GetTempFolder();
    SetDefaultPreferences(gPreferences);
    gRelationshipsTable = new CRelationshipsTable(nullptr);
}

// The document through the import engine into its intermediate document; 0 when it went.
int16_t Import(const std::string& path)
{
    fs::path p(path);
    CTranslator registry(importDescTable);
    XEngineBlock block{};
    CBaseTask task(&block);
    // The source is handed over as a name and a folder. parent_path drops the final slash, so it
    // is put back.
    CType source(Name(p.filename().string()), Name(p.parent_path().string() + "/"));
    CType intermediate;
    int16_t code = 0;
    try {
        CImportEngine engine(nullptr, &registry, &source, &intermediate, &task, -1, nullptr, nullptr);
        int32_t entry = 0;
        ConverterPrefs* prefs = nullptr;
        engine.Process(entry, prefs);
    } catch (CFail& f) {
        // Only CFail is turned into a code here; an exception of another type passes on to the
        // caller.
        f.Hook();
        code = f.fError;
    }
    return code;
}

// The importer alone: the engine's messages sent straight to it, every chunk taken and
// dropped, no intermediate document.
long ImportMessages(const std::string& path)
{
    fs::path p(path);
    std::unique_ptr<CBaseTranslator> importer(TL_WINWORD2007_IMP_NEW(&TL_WINWORD2007_IMP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    XEngineBlock engineBlock{};
    CBaseTask task(&engineBlock);
    CBaseTask::BuildBlock(&task, block.get());
    block->file.fName = Name(p.filename().string());
    block->file.fFolder = Name(p.parent_path().string() + "/");
    long chunks = 0;
    // Answers whether the importer returned 0. The block carries the message as well as the reply,
    // so the selector is set again for each call.
    auto send = [&](int16_t s) {
        block->selector = s;
        return importer->CallTranslator(block.get()) == 0;
    };
    // The second message is sent only when the first went well, and if either fails no story is
    // asked for and the count stays 0.
    if (send(kSelInitAll) && send(kSelInitSheet)) {
        for (int16_t kind : {kStoryMain, kStoryHeader, kStoryFooter, kStoryComment, kStoryFootnote, kStoryEndnote,
                             kStoryGraphic}) {
            // Asks for one story of the kind after another until the importer stops answering yes.
            // The limit ends the loop even for an importer that would go on answering yes.
            for (int n = 0; n < 100000; n++) {
                block->selector = ImportOpenSelector(kind);
                // The selector is read after the call because the importer leaves its answer
                // there, over the message that was sent. Both the return value and this answer
                // must be good before text is requested.
                if (importer->CallTranslator(block.get()) != 0 || block->selector != kReplyYes) break;
                while (send(kSelText) && block->textLength > 0) chunks++;
                send(ImportCloseSelector(kind));
                // The main story is asked for once, while the other kinds may have several.
                if (kind == kStoryMain) break;
            }
        }
        send(kSelCloseSheet);
        send(kSelCloseAll);
    }
    CBaseTask::DestroyBlock(block.get());
    return chunks;
}

void BM_ImportMessagesOnly(benchmark::State& state)
{
    Setup();
    const Generated& g = MakeDocument((int)state.range(0));
    long chunks = 0;
    for (auto _ : state) chunks = ImportMessages(g.path);
    // The count is that of the last iteration. A change between two builds shows that the importer
    // cuts the text differently, which would also affect the time.
    state.counters["chunks"] = (double)chunks;
}

void BM_ParseDocumentXml(benchmark::State& state)
{
    Setup();
    const Generated& g = MakeDocument((int)state.range(0));
    // The text is parsed from memory, so neither unzipping nor file access is in this time. It is
    // a base line for the two import benchmarks on the same sizes.
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(g.documentXML.data(), (int)g.documentXML.size(), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.counters["MB"] = (double)g.documentXML.size() / 1e6;
}

void BM_ImportToIntermediate(benchmark::State& state)
{
    Setup();
    const Generated& g = MakeDocument((int)state.range(0));
    // One import alone in a child process gives its peak memory.
    std::fflush(nullptr);
    // The output buffers were flushed just before, or text still waiting in them could be printed
    // by both processes.
    pid_t child = fork();
    // _exit ends the child without running the exit handlers and static destructors it inherited
    // from the benchmark process.
    if (child == 0) _exit(Import(g.path) == 0 ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child. The total that getrusage keeps for children would
    // hold the highest peak of all sizes run so far.
    wait4(child, &status, 0, &usage);
    // Linux gives the peak in kilobytes, so 204,800 is shown as 200. The child's status is not
    // examined, as the loop below imports the same document and reports a failure.
    state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
    for (auto _ : state) {
        int16_t code = Import(g.path);
        if (code != 0) {
            state.SkipWithError("the import failed");
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            break;
        }
    }
}


// A document of 300 paragraphs, a few tables and list items on a template of count styles,
// as large corporate templates are: about a third paragraph and character styles (basedOn
// chains, linked pairs), two fifths table styles with their conditional formats, the rest
// numbering styles. The text uses the same eight styles whatever the count.
std::string StylesXML(int count)
{
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::string x = "<w:styles xmlns:w=\"" + w + "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" "
                    "w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
                    "w:after=\"160\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    // The styles the text uses.
    x += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
         "</w:style><w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name "
         "w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>"
         "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
         "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right "
         "w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
         "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
         "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:link w:val=\"Heading1Char\"/><w:pPr><w:keepNext/><w:spacing "
         "w:before=\"240\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/><w:color "
         "w:val=\"2F5496\"/></w:rPr></w:style>"
         "<w:style w:type=\"character\" w:styleId=\"Heading1Char\"><w:name w:val=\"Heading 1 Char\"/><w:link "
         "w:val=\"Heading1\"/><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"
         "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:rPr><w:b/></w:rPr></w:style>"
         "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:basedOn "
         "w:val=\"TableNormal\"/><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/><w:bottom "
         "w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr>"
         "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/></w:rPr><w:tcPr><w:shd w:val=\"clear\" w:fill=\"D9E2F3\"/>"
         "</w:tcPr></w:tblStylePr></w:style>";
    // Each generated table style writes all of these, so 3,000 styles, of which 1,122 are such
    // tables, bring 8,976 conditional formats.
    static const char* const kConditions[] = {"firstRow", "lastRow", "firstCol", "lastCol",
                                              "band1Vert", "band1Horz", "band2Horz", "nwCell"};
    // Starts at 8 because the fixed block above already holds eight styles. A count of 10
    // therefore adds two, and a count under 8 still gives the eight.
    for (int i = 8; i < count; i++) {
        const std::string n = std::to_string(i);
        // The remainder fixes the mix: of eight styles in a row two are paragraph, one character,
        // three table and two numbering styles. For 3,000 the loop makes 2,992, or 374 for each
        // remainder.
        switch (i % 8) {
        case 0: case 1:
            x += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Body" + n + "\"><w:name w:val=\"Body " +
                 n + "\"/><w:basedOn w:val=\"" + (i % 16 == 0 ? std::string("Normal") : "Body" + std::to_string(i - 8)) +
                 "\"/><w:next w:val=\"Normal\"/><w:link w:val=\"Body" + n + "Char\"/><w:uiPriority w:val=\"9\"/>"
                 "<w:pPr><w:spacing w:before=\"120\" w:after=\"60\"/><w:ind w:left=\"" + std::to_string(i % 1440) +
                 "\"/><w:jc w:val=\"both\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:sz "
                 "w:val=\"20\"/><w:color w:val=\"1F3864\"/></w:rPr></w:style>";
            break;
        // Makes the character half of a linked pair. The paragraph style was written two numbers
        // earlier, so 18 gives Body16Char, linked to Body16.
        case 2:
            x += "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"Body" + std::to_string(i - 2) +
                 "Char\"><w:name w:val=\"Body " + std::to_string(i - 2) + " Char\"/><w:link w:val=\"Body" +
                 std::to_string(i - 2) + "\"/><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\"/><w:i/></w:rPr>"
                 "</w:style>";
            break;
        case 3: case 4: case 5: {
            x += "<w:style w:type=\"table\" w:styleId=\"Grid" + n + "\"><w:name w:val=\"Grid Table " + n +
                 "\"/><w:basedOn w:val=\"TableNormal\"/><w:uiPriority w:val=\"49\"/><w:pPr><w:spacing w:after=\"0\"/>"
                 "</w:pPr><w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/><w:tblStyleColBandSize w:val=\"1\"/>"
                 "<w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"8EAADB\"/><w:left w:val=\"single\" "
                 "w:sz=\"4\" w:color=\"8EAADB\"/><w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"8EAADB\"/>"
                 "<w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"8EAADB\"/></w:tblBorders></w:tblPr>";
            for (const char* c : kConditions)
                x += std::string("<w:tblStylePr w:type=\"") + c + "\"><w:rPr><w:b/><w:color w:val=\"FFFFFF\"/></w:rPr>"
                     "<w:tblPr/><w:tcPr><w:tcBorders><w:top w:val=\"single\" w:sz=\"4\"/></w:tcBorders><w:shd "
                     "w:val=\"clear\" w:color=\"auto\" w:fill=\"4472C4\"/></w:tcPr></w:tblStylePr>";
            x += "</w:style>";
            break;
        }
        // Takes the remainders 6 and 7. These styles refer to numId 1, which the numbering part of
        // MakeStyledDocument defines.
        default:
            x += "<w:style w:type=\"numbering\" w:styleId=\"List" + n + "\"><w:name w:val=\"List " + n +
                 "\"/><w:uiPriority w:val=\"99\"/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>";
            break;
        }
    }
    return x + "</w:styles>";
}

// Takes no style count on purpose of comparison: with the same text for every template, a
// difference in time or memory comes from the styles part.
std::string StyledBodyXML()
{
    std::string body;
    for (int p = 1; p <= 300; p++) {
        // Paragraphs 1, 31 up to 271 become the ten headings, and 31 / 30 + 1 numbers the second
        // one 2. The continue skips no table, since those follow multiples of 60.
        if (p % 30 == 1) {
            body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Section " + std::to_string(p / 30 + 1) +
                    "</w:t></w:r></w:p>";
            continue;
        }
        bool item = p % 10 == 3;
        body += item ? "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" : "<w:p>";
        for (int r = 0; r < 4; r++) {
            body += r == 2 ? "<w:r><w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr><w:t xml:space=\"preserve\">"
                           : "<w:r><w:t xml:space=\"preserve\">";
            for (int k = 0; k < 10; k++) {
                // The words come from the position alone, without a generator to seed. Paragraph
                // 2, run 0, word 0 gives 14, which is "notice".
                body += kWords[(p * 7 + r * 3 + k) % 16];
                body += ' ';
            }
            body += "</w:t></w:r>";
        }
        body += "</w:p>";
        // Tables follow paragraphs 60, 120, 180, 240 and 300, so there are five.
        if (p % 60 == 0) {
            body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLook "
                    "w:val=\"04A0\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4500\"/><w:gridCol w:w=\"4500\"/>"
                    "</w:tblGrid>";
            for (int row = 0; row < 4; row++) {
                body += "<w:tr>";
                for (int c = 0; c < 2; c++)
                    body += "<w:tc><w:tcPr><w:tcW w:w=\"4500\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" +
                            std::string(kWords[(row * 2 + c) % 16]) + "</w:t></w:r></w:p></w:tc>";
                body += "</w:tr>";
            }
            body += "</w:tbl>";
        }
    }
    return body;
}

const std::string& MakeStyledDocument(int styles)
{
    // Keeps the path of each generated document. As in MakeDocument, the reference returned is
    // good until a further count is added.
    static std::vector<std::pair<int, std::string>> made;
    for (auto& [n, path] : made)
        if (n == styles) return path;
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::string path = (BenchFolder() / ("styles" + std::to_string(styles) + ".docx")).string();
    // The order of the types settles the relationship ids, while the parts below must bear the
    // matching names, styles.xml and numbering.xml.
    Parts parts = PackageHead({"styles", "numbering"});
    parts.insert(parts.end(), {
        {"word/numbering.xml",
         "<w:numbering xmlns:w=\"" + w + "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
         "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" "
         "w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
         "</w:num></w:numbering>"},
        {"word/styles.xml", StylesXML(styles)},
        {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"" +
                                  w + "\"><w:body>" + StyledBodyXML() + "<w:sectPr><w:pgSz w:w=\"12240\" "
                                  "w:h=\"15840\"/></w:sectPr></w:body></w:document>"},
    });
    WritePackage(path, parts);
    made.push_back({styles, path});
    return made.back().second;
}

// The whole conversion, the program's main over the document in a child process: its time
// and its peak memory, which the template's unused styles must not make grow.
void BM_ConvertManyStyles(benchmark::State& state)
{
    Setup();
    const std::string& path = MakeStyledDocument((int)state.range(0));
    // A home of its own for the child, so the conversion neither reads nor changes the settings
    // and caches of the user running the benchmark.
    const fs::path home = BenchFolder() / "home";
    fs::create_directories(home);
    const fs::path output = fs::path(path).replace_extension(".rtf");
    // A result left by an earlier run that broke off would push the first conversion to another
    // file name.
    fs::remove(output);
    double peak = 0;
    for (auto _ : state) {
        std::fflush(nullptr);
        // The clock covers the fork, the conversion and the wait for the child. Flushing before it
        // and deleting the result after it stay out of the measured time.
        auto start = std::chrono::steady_clock::now();
        // A new process per iteration gives MarletMain the untouched globals it expects from a
        // program start, and gives each conversion a peak of its own.
        pid_t child = fork();
        if (child == 0) {
            // The environment is changed after the fork, so these settings end with the child and
            // the benchmark process keeps its own.
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            setenv("TMPDIR", home.c_str(), 1);
            unsetenv("XDG_RUNTIME_DIR");
            // The result is not opened in the desktop's application afterwards.
            setenv("MARLET_TEST", "1", 1);
            // argv needs writable characters, so the strings are copied into std::string objects
            // that live until _exit. The array ends with a null pointer, as the arguments of main
            // do.
            std::string program = "marlet", document = path;
            char* argv[] = {program.data(), document.data(), nullptr};
            _exit(MarletMain(2, argv));
        }
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        // The registration uses UseManualTime, so this value is what gets reported. It has to be
        // set in each iteration.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The next conversion writes the same file, not one beside it.
        fs::remove(output);
        // The exit status means something only when the child ended normally, so that is tested
        // first. A child killed by a signal fails here too, and MarletMain answers 0 only when the
        // document was converted.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the conversion failed");
            break;
        }
        // Keeps the highest peak of the iterations, so one costly conversion is not hidden by the
        // others.
        peak = std::max(peak, usage.ru_maxrss / 1024.0);
    }
    state.counters["peak_MB"] = peak;
}

} // namespace

// The sizes double from step to step, so a cost that grows in proportion to the text shows as
// times that double as well.
BENCHMARK(BM_ParseDocumentXml)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMessagesOnly)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportToIntermediate)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);
// The same text on a template of 10 and of 3,000 styles.
BENCHMARK(BM_ConvertManyStyles)->Arg(10)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond);
