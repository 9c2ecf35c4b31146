// The program as a user runs it: what it says on stderr, its exit status, and the folders
// it leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "PackageFixtures.h"
#include "TestFolder.h"
#include "WorkbookFixtures.h"

namespace {

// The status stays -1 when the program could not be started or was ended by a signal. Real exit
// statuses run from 0 to 255, so a check against 0 or 1 cannot pass by accident in those cases.
struct Outcome {
    int status = -1;
    std::string errors;
    std::string output;
};

// googletest builds a new fixture object for each test, so fHome and the documents in it are not
// shared between tests. Several runs within one test do share them.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        fProgram = std::string(MARLET_BINARY_DIR) + "/bin/marlet";
        // A fatal failure in SetUp keeps the test body from running, so a missing program is
        // reported once here and not as a row of failed expectations.
        ASSERT_EQ(access(fProgram.c_str(), X_OK), 0) << "build the program first: " << fProgram;
        // Documents and the user's home are kept apart: outputs are looked for beside their
        // inputs, and whatever turns up under home was made by the program.
        mkdir((fHome / "in").c_str(), 0700);
        mkdir((fHome / "home").c_str(), 0700);
    }

    // extra: environment entries that come before the usual ones, and so win over them.
    Outcome Run(std::vector<std::string> args, std::vector<std::string> extra = {})
    {
        // The child's environment is built from nothing, so the variables of whoever runs the
        // tests do not reach the program. MARLET_RESOURCES, below, is the one passed on.
        std::vector<std::string> env = extra;
        for (std::string e : {"HOME=" + fHome / "home", "TMPDIR=" + fHome.Path(), std::string("XDG_RUNTIME_DIR="),
                              "XDG_CONFIG_HOME=" + fHome / "home/.config", std::string("LC_ALL=C"),
                              // results are not opened afterwards: a desktop's opener writes to stderr
                              std::string("MARLET_TEST=1")})
            env.push_back(e);
        if (const char* res = std::getenv("MARLET_RESOURCES")) env.push_back(std::string("MARLET_RESOURCES=") + res);
        // The pointer lists point into fProgram, env and args, so those strings must stay
        // unchanged until posix_spawn returns. That is why env is complete before its pointers are
        // taken: a later push_back could move the strings and leave the pointers dangling.
        std::vector<char*> envp, argv = {fProgram.data()};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string errPath = fHome / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC matters because a test may call Run several times with the same file: without
        // it, the tail of a longer message from an earlier run could satisfy a later check.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Reading standard input gives end of file at once, so the program cannot sit waiting for
        // a terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string outPath = fHome / "stdout.txt";
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Outcome out;
        pid_t pid = 0;
        // posix_spawn returns an error number and does not set errno; 0 means the child was
        // started and has to be waited for.
        if (posix_spawn(&pid, fProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            // Waiting comes before the two files are read, so they hold all that the program
            // wrote. Files also spare the test from draining pipes while the child runs.
            waitpid(pid, &status, 0);
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        out.errors = CTestFolder::Read(errPath);
        out.output = CTestFolder::Read(outPath);
        return out;
    }

    // The path of a document in the input folder: In("good.xlsx") is <fHome>/in/good.xlsx. Outputs
    // are looked up the same way, as In("good.csv").
    std::string In(const std::string& name) { return fHome / ("in/" + name); }

    // Also the child's TMPDIR, and the place of the captured stdout.txt and stderr.txt, which lie
    // outside "in" and so are never among the documents.
    CTestFolder fHome;
    std::string fProgram;
};

// One sheet with one cell, A1. The cell has no type attribute, so its value is a number, and
// Good("7") is expected to come out as the CSV line "7" in quotes. The value goes into the XML
// unescaped, so it must not contain markup characters.
workbook::Package Good(const std::string& value)
{
    return workbook::Package::Sheets({"<row r=\"1\"><c r=\"A1\"><v>" + value + "</v></c></row>"});
}

} // namespace

// Every refusal names its document and says what is wrong; the other documents still
// convert, and the status says some failed.
TEST_F(CommandLine, EveryFailureIsNamedAndTheOthersConvert)
{
    // In the run below this document stands third, with refused ones before and after it, so its
    // CSV shows that a failure neither stops the batch nor spoils what follows.
    Good("7").WriteZip(In("good.xlsx"));
    CTestFolder::Write(In("empty.xlsx"), "");
    CTestFolder::Write(In("text.xlsx"), "just some text");
    workbook::Package damaged = Good("1");
    // The elements are left open, so the XML does not parse although the archive around it is
    // written like that of a good workbook.
    damaged.parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row>";
    damaged.WriteZip(In("damaged.xlsx"));
    // A compound file that holds an encrypted package.
    std::string compound(4096, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Eight bytes replace eight, so the buffer keeps its 4096 bytes and the offsets used below
    // hold.
    compound.replace(0, 8, (const char*)sig, 8);
    const char name[] = "EncryptedPackage";
    // Writes the name as UTF-16, low byte first: the letters go to every second byte, from 1024
    // for the first to 1054 for the sixteenth, and the zeros already in the buffer serve as the
    // high bytes.
    for (size_t i = 0; name[i]; i++) compound[1024 + 2 * i] = name[i];
    CTestFolder::Write(In("locked.xlsx"), compound);
    Good("2").WriteZip(In("bad\xff.xlsx")); // a name that is not valid UTF-8

    Outcome r = Run({In("empty.xlsx"), In("missing.xlsx"), In("good.xlsx"), In("text.xlsx"), In("damaged.xlsx"),
                     In("locked.xlsx"), In("bad\xff.xlsx")});
    // One refused document is enough for status 1, even though good.xlsx is converted.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CTestFolder::Read(In("good.csv")), "\"7\"\r\n");
    for (const char* expected : {"missing.xlsx\" cannot be found", "not valid text", "empty.xlsx is empty",
                                 "locked.xlsx is password-protected",
                                 "text.xlsx is not a workbook or document this program reads",
                                 "damaged.xlsx is damaged (xl/worksheets/sheet1.xml: "})
        EXPECT_NE(r.errors.find(expected), std::string::npos) << expected << "\n" << r.errors;
    // A document that fails part of the way must leave no partial output behind.
    EXPECT_FALSE(CTestFolder::Exists(In("damaged.csv")));

    // One document alone gets the engine's own message, which names it as well.
    r = Run({In("damaged.xlsx")});
    EXPECT_EQ(r.status, 1);
    // The quotes tell the two forms apart: a single document is reported as "damaged.xlsx" in
    // quotes, while the batch list above has the bare name.
    EXPECT_NE(r.errors.find("\"damaged.xlsx\" is damaged (xl/worksheets/sheet1.xml: "), std::string::npos) << r.errors;
    r = Run({In("empty.xlsx")});
    EXPECT_NE(r.errors.find("\"empty.xlsx\". It is empty."), std::string::npos) << r.errors;

    // A folder without anything to convert says so.
    mkdir((fHome / "nothing").c_str(), 0700);
    CTestFolder::Write(fHome / "nothing/readme.txt", "x");
    r = Run({fHome / "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("Nothing was converted"), std::string::npos) << r.errors;
}

// A batch lists every failure, however many, each with its reason in words: a document the
// encrypted-package reader refused says it is password-protected, not an internal code.
TEST_F(CommandLine, TheListOfFailuresIsWholeAndSaysWhy)
{
    // Forty names of this length make a list of at least 3,790 characters: 94 for each of the ten
    // lines with a one-digit number and 95 for each of the other thirty, line ends not counted. A
    // list cut at some fixed size would lose its last entries and fail the loop below.
    std::vector<std::string> args;
    for (int i = 0; i < 40; i++) {
        std::string name = "not-a-workbook-with-a-rather-long-name-" + std::to_string(i) + ".xlsx";
        CTestFolder::Write(In(name), "just some text");
        args.push_back(In(name));
    }
    const std::string encrypted =
        std::string(MARLET_CORPUS) + "/msoffcrypto-tool/tests/inputs/example_password.docx";
    // The encrypted document comes from the corpus, which may not be there. The test then still
    // runs with the forty text files.
    const bool haveCorpus = access(encrypted.c_str(), R_OK) == 0;
    if (haveCorpus) {
        CTestFolder::Write(In("locked.docx"), CTestFolder::Read(encrypted));
        args.push_back(In("locked.docx"));
    }
    Outcome r = Run(args);
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < 40; i++) {
        // The hyphen before the number and the dot after it keep the searches apart: the line for
        // 1 is not found inside the line for 11.
        std::string line = "not-a-workbook-with-a-rather-long-name-" + std::to_string(i) +
                           ".xlsx is not a workbook or document this program reads";
        EXPECT_NE(r.errors.find(line), std::string::npos) << line << "\n" << r.errors;
    }
    // The skip comes after the loop, so the forty names have been checked by now; it leaves out
    // just the expectations about locked.docx. A failure recorded earlier still counts as a
    // failure.
    if (!haveCorpus) GTEST_SKIP() << "the encrypted case needs the corpus at " << MARLET_CORPUS;
    EXPECT_NE(r.errors.find("locked.docx is password-protected"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("-9999"), std::string::npos) << r.errors;
    // A Word document is converted to RTF, so this is where its output would have appeared.
    EXPECT_FALSE(CTestFolder::Exists(In("locked.rtf")));
}

// A run makes no folder it does not write into.
TEST_F(CommandLine, NoFoldersAreMadeForNothing)
{
    Good("1").WriteZip(In("book.xlsx"));
    Outcome r = Run({In("book.xlsx")});
    EXPECT_EQ(r.status, 0) << r.errors;
    // A conversion without trouble says nothing at all on stderr.
    EXPECT_EQ(r.errors, "");
    // SetUp makes home but neither of these folders, so finding one would mean that the program
    // made it.
    EXPECT_FALSE(CTestFolder::Exists(fHome / "home/Desktop"));
    EXPECT_FALSE(CTestFolder::Exists(fHome / "home/Documents"));
}

namespace {

// Serves both as the namespace behind the r: prefix and as the start of each relationship type.
const char kRels[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRels[] = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string Relationships(const std::string& inside)
{
    return std::string("<Relationships xmlns=\"") + kPackageRels + "\">" + inside + "</Relationships>";
}
// The type is the last step of the full name: "styles" becomes kRels + "/styles". Targets are
// relative to the folder of the part that owns the relationships, so "styles.xml" named by
// word/document.xml is word/styles.xml. An external link needs a TargetMode as well, which is why
// the header's hyperlink is written out by hand below.
std::string Relation(const std::string& id, const std::string& type, const std::string& target)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRels + "/" + type + "\" Target=\"" + target + "\"/>";
}

// A small Word document and a small workbook, each with a style sheet its relationships name.
std::map<std::string, std::string> WordParts()
{
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // The header is reached through the document's rId2, and its hyperlink through the header's
    // own relationships. Ids belong to the part that uses them, so rId1 is the style sheet in the
    // document but the link in the header. This gives the damage cases a relationships part whose
    // loss costs a link and not the text.
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
         "PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels", Relationships(Relation("rId1", "officeDocument", "word/document.xml"))},
        {"word/document.xml", "<w:document xmlns:w=\"" + w + "\" xmlns:r=\"" + kRels +
                                  "\"><w:body><w:p><w:r><w:t>Hello words</w:t></w:r></w:p><w:sectPr>"
                                  "<w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr></w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         Relationships(Relation("rId1", "styles", "styles.xml") + Relation("rId2", "header", "header1.xml"))},
        {"word/header1.xml", "<w:hdr xmlns:w=\"" + w + "\" xmlns:r=\"" + kRels +
                                 "\"><w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>Head</w:t></w:r></w:hyperlink></w:p></w:hdr>"},
        {"word/_rels/header1.xml.rels",
         "<Relationships xmlns=\"" + std::string(kPackageRels) + "\"><Relationship Id=\"rId1\" Type=\"" + kRels +
             "/hyperlink\" Target=\"http://example.com/\" TargetMode=\"External\"/></Relationships>"},
        {"word/styles.xml", "<w:styles xmlns:w=\"" + w + "\"><w:style w:type=\"paragraph\" w:styleId=\"Normal\">"
                            "<w:name w:val=\"Normal\"/></w:style></w:styles>"},
    };
}

// A1 holds no text of its own but index 0 into the shared strings, which is "hello"; B1 holds the
// number 42. The row is therefore expected as "hello","42", and it cannot be produced without
// sharedStrings.xml.
std::map<std::string, std::string> BookParts()
{
    const std::string s = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    return {
        {"_rels/.rels", Relationships(Relation("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", "<workbook xmlns=\"" + s + "\" xmlns:r=\"" + kRels +
                                "\"><sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         Relationships(Relation("rId1", "worksheet", "worksheets/sheet1.xml") + Relation("rId2", "styles", "styles.xml") +
                       Relation("rId3", "sharedStrings", "sharedStrings.xml"))},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + s + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\">"
                                     "<v>0</v></c><c r=\"B1\"><v>42</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + s + "\"><si><t>hello</t></si></sst>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + s + "\"><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>"},
    };
}

// CutShort and TableOfContents harm the finished archive and take an empty member name. The values
// from Missing to WrongRoot act on the one member named.
enum class Harm { None, Missing, Checksum, NoInflate, NoParse, WrongRoot, CutShort, TableOfContents };

// The package with one member harmed, or its archive.
std::string HarmedPackage(const std::string& path, std::map<std::string, std::string> parts, const std::string& member,
                          Harm harm)
{
    {
        // The inner block ends the builder's life before the file is read back below, so the harm
        // to the archive is done to a file nobody is still writing.
        fixtures::ZipBuilder zip(path);
        for (auto const& [name, data] : parts) {
            // Members other than the named one go in unchanged. Missing has no branch, so that
            // member is simply not added. Checksum keeps data and size but flips the lowest bit of
            // the CRC. NoInflate gives the true size and CRC with bytes that are no deflate
            // stream, as 0xFF opens with the reserved block type. NoParse keeps the first half of
            // the XML, and WrongRoot is well-formed XML with a root element the reader does not
            // expect.
            if (name != member || harm == Harm::None || harm == Harm::CutShort || harm == Harm::TableOfContents)
                zip.Add(name, data);
            else if (harm == Harm::Checksum)
                zip.AddLying(name, data, (uint32_t)data.size(), fixtures::ZipBuilder::Crc(data) ^ 1);
            else if (harm == Harm::NoInflate)
                zip.AddRaw(name, std::string(32, '\xff'), (uint32_t)data.size(), fixtures::ZipBuilder::Crc(data));
            else if (harm == Harm::NoParse)
                zip.Add(name, data.substr(0, data.size() / 2));
            else if (harm == Harm::WrongRoot)
                zip.Add(name, "<other/>");
        }
    }
    std::string bytes = CTestFolder::Read(path);
    // A ZIP archive has its table of contents and end record last, so dropping the final third
    // takes at least the end record: 900 bytes become 600.
    if (harm == Harm::CutShort) bytes.resize(bytes.size() * 2 / 3);
    if (harm == Harm::TableOfContents) {
        // The first record of the table of contents is overwritten.
        size_t table = bytes.find(std::string("PK\x01\x02", 4));
        // Eight bytes replace eight, so nothing moves and the end record still points to where the
        // table begins; what it finds there is no longer a table record. Without the check,
        // replace would throw if no record was found.
        if (table != std::string::npos) bytes.replace(table, 8, std::string(8, '\xee'));
    }
    CTestFolder::Write(path, bytes);
    return path;
}

} // namespace

// Every kind of damage, to a Word document and to a workbook: what the document needs fails it
// as damaged, naming the part and what is wrong, and nothing is written; what it can do
// without is left out, said in one line, and the rest converts with status 0.
TEST_F(CommandLine, DamagedPackagesSayWhatIsWrong)
{
    struct Case {
        bool word;
        const char* member;
        Harm harm;
        int status;
        const char* says; // after the document's quoted name
    };
    // A text that stops after "does not parse: " leaves the parser's own wording open. With status
    // 1 the text follows the document's name directly; with status 0 it starts with a colon, names
    // the part and, where written in full, says what was left out. A new case needs a status that
    // agrees with its text, because the loop below chooses its further checks by status.
    const Case cases[] = {
        {true, "word/document.xml", Harm::Missing, 1, " is damaged (word/document.xml: it is missing from the package)."},
        {true, "word/document.xml", Harm::Checksum, 1, " is damaged (word/document.xml: its checksum does not match)."},
        {true, "word/document.xml", Harm::NoInflate, 1,
         " is damaged (word/document.xml: its compressed data do not inflate)."},
        {true, "word/document.xml", Harm::NoParse, 1, " is damaged (word/document.xml: its XML does not parse: "},
        {true, "word/_rels/document.xml.rels", Harm::Checksum, 1,
         " is damaged (word/_rels/document.xml.rels: its checksum does not match)."},
        {true, "word/styles.xml", Harm::Missing, 0,
         ": word/styles.xml is damaged (it is missing from the package); converted without its styles.\n"},
        {true, "word/styles.xml", Harm::Checksum, 0,
         ": word/styles.xml is damaged (its checksum does not match); converted without its styles.\n"},
        {true, "word/styles.xml", Harm::NoInflate, 0,
         ": word/styles.xml is damaged (its compressed data do not inflate); converted without its styles.\n"},
        {true, "word/styles.xml", Harm::NoParse, 0, ": word/styles.xml is damaged (its XML does not parse: "},
        {true, "word/_rels/header1.xml.rels", Harm::Checksum, 0,
         ": word/_rels/header1.xml.rels is damaged (its checksum does not match); converted without the pictures and "
         "links it names.\n"},
        {true, "word/_rels/header1.xml.rels", Harm::NoParse, 0, ": word/_rels/header1.xml.rels is damaged (its XML does not parse: "},
        {true, "", Harm::CutShort, 1, " is damaged (the archive is cut short)."},
        {true, "", Harm::TableOfContents, 1, " is damaged (the table of contents of the archive is damaged)."},
        {false, "xl/worksheets/sheet1.xml", Harm::Missing, 1,
         " is damaged (xl/worksheets/sheet1.xml: it is missing from the package)."},
        {false, "xl/worksheets/sheet1.xml", Harm::Checksum, 1,
         " is damaged (xl/worksheets/sheet1.xml: its checksum does not match)."},
        {false, "xl/worksheets/sheet1.xml", Harm::NoInflate, 1,
         " is damaged (xl/worksheets/sheet1.xml: its compressed data do not inflate)."},
        {false, "xl/worksheets/sheet1.xml", Harm::NoParse, 1, " is damaged (xl/worksheets/sheet1.xml: its XML does not parse: "},
        {false, "xl/sharedStrings.xml", Harm::Missing, 1, " is damaged (xl/sharedStrings.xml: it is missing from the package)."},
        {false, "xl/sharedStrings.xml", Harm::Checksum, 1, " is damaged (xl/sharedStrings.xml: its checksum does not match)."},
        {false, "xl/_rels/workbook.xml.rels", Harm::Missing, 1,
         " is damaged (xl/_rels/workbook.xml.rels: it is missing from the package)."},
        {false, "xl/_rels/workbook.xml.rels", Harm::Checksum, 1,
         " is damaged (xl/_rels/workbook.xml.rels: its checksum does not match)."},
        {false, "xl/styles.xml", Harm::Missing, 0,
         ": xl/styles.xml is damaged (it is missing from the package); converted without its styles.\n"},
        {false, "xl/styles.xml", Harm::Checksum, 0,
         ": xl/styles.xml is damaged (its checksum does not match); converted without its styles.\n"},
        {false, "xl/styles.xml", Harm::NoParse, 0, ": xl/styles.xml is damaged (its XML does not parse: "},
        {false, "xl/styles.xml", Harm::WrongRoot, 0,
         ": xl/styles.xml is damaged (it does not hold what such a part holds); converted without its styles.\n"},
        {false, "", Harm::CutShort, 1, " is damaged (the archive is cut short)."},
        {false, "", Harm::TableOfContents, 1, " is damaged (the table of contents of the archive is damaged)."},
    };
    std::vector<std::string> failing;
    int n = 0;
    for (const Case& c : cases) {
        // The number gives each case its own input and output, so no output can be left over from
        // another case. It also leads back to the table: counting from 0, case5.docx is the Word
        // document without styles.xml, and case13.xlsx is the first workbook.
        const std::string stem = "case" + std::to_string(n++);
        const std::string name = stem + (c.word ? ".docx" : ".xlsx");
        const std::string output = In(stem + (c.word ? ".rtf" : ".csv"));
        HarmedPackage(In(name), c.word ? WordParts() : BookParts(), c.member, c.harm);
        // Adds the file and the member to each failure reported in this pass of the loop, since
        // the expectations are the same lines for all cases.
        SCOPED_TRACE(name + " " + c.member);
        Outcome r = Run({In(name)});
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_NE(r.errors.find("\"" + name + "\"" + c.says), std::string::npos) << r.errors;
        if (c.status == 0) {
            // The line is all that is said, and the text is all there.
            EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
            // Losing the styles or the header's links must not cost text, so the output is
            // searched for the body text or for the whole CSV row.
            const std::string written = CTestFolder::Read(output);
            EXPECT_NE(written.find(c.word ? "Hello words" : "\"hello\",\"42\""), std::string::npos) << written;
        } else {
            EXPECT_FALSE(CTestFolder::Exists(output));
            // The inputs stay on disk for the batch run after the loop.
            failing.push_back(In(name));
        }
    }
    // In a batch, the list of failures says the same of each.
    Outcome r = Run(failing);
    EXPECT_EQ(r.status, 1);
    for (const std::string& path : failing) {
        // The list gives the bare file name, so the folder is cut off and no quotes are expected.
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_NE(r.errors.find(name + " is damaged ("), std::string::npos) << name << "\n" << r.errors;
    }
}

// A part's name is UTF-8 and is said as written, alone and in a batch's list.
TEST_F(CommandLine, ADamagedPartIsNamedAsWritten)
{
    std::map<std::string, std::string> parts = WordParts();
    // The literal is split because a hex escape takes in every hex digit that follows: the c of
    // "cument" would otherwise become part of \xB3.
    const std::string main = "word/d\xC3\xB3" "cument.xml";
    // The copy must come before the erase, which removes the text under the old name.
    parts[main] = parts["word/document.xml"];
    parts.erase("word/document.xml");
    // These two parts give the document's path, one as the PartName and one as the relationship's
    // target. Both must follow the new name, or the main part would not be found and the test
    // would meet a different error.
    for (const char* name : {"[Content_Types].xml", "_rels/.rels"}) {
        std::string& text = parts[name];
        // 17 is the length of "word/document.xml" in bytes. The new name is one byte longer, as
        // its accented letter takes two. The path occurs once in each text, so replacing the first
        // match is enough.
        text.replace(text.find("word/document.xml"), 17, main);
    }
    HarmedPackage(In("one.docx"), parts, main, Harm::Checksum);
    HarmedPackage(In("two.docx"), parts, main, Harm::Checksum);
    // The full stop is left out because the two forms end differently: the single message goes on
    // with a full stop, the batch line with a line end.
    const std::string says = " is damaged (" + main + ": its checksum does not match)";
    Outcome r = Run({In("one.docx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("\"one.docx\"" + says + "."), std::string::npos) << r.errors;
    r = Run({In("one.docx"), In("two.docx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("one.docx" + says + "\n"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("two.docx" + says), std::string::npos) << r.errors;
}

// Characters the CSV's 8-bit text cannot hold are left out, and how many is said, with the
// exporter that keeps them.
TEST_F(CommandLine, CharactersLeftOutAreCounted)
{
    // The cell holds "café", a space, two Hangul syllables, a space and an emoji. The accented
    // letter fits the CSV's text; the other three characters do not. They take 10 bytes in UTF-8
    // and 4 units in UTF-16, so the expected count of 3 shows that whole characters are counted.
    workbook::Package p = workbook::Package::Sheets(
        {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xC3\xA9 \xED\x95\x9C\xEA\xB8\x80 "
         "\xF0\x9F\x98\x80</t></is></c></row>"});
    p.WriteZip(In("hangul.xlsx"));
    Outcome r = Run({In("hangul.xlsx")});
    EXPECT_EQ(r.status, 0) << r.errors;
    // Both spaces stay, side by side, since nothing is put in place of the characters left out.
    EXPECT_EQ(CTestFolder::Read(In("hangul.csv")), "\"caf\x8E  \"\r\n"); // é is MacRoman 0x8E
    // The whole of stderr is compared, so a second message would fail the test. The status stays 0
    // because the document was converted.
    EXPECT_EQ(r.errors, "\"hangul.xlsx\": 3 characters that the CSV exporter's 8-bit text cannot hold were left out; "
                        "the Unicode text exporter keeps them.\n");
    // A workbook whose text all fits says nothing.
    Good("1").WriteZip(In("plain.xlsx"));
    EXPECT_EQ(Run({In("plain.xlsx")}).errors, "");
}

// Intermediate documents stay on disk, in the user's cache folder, not in the runtime folder
// that lives in memory; those of more than a week ago go at start-up.
TEST_F(CommandLine, IntermediateDocumentsAreKeptOnDiskForAWeek)
{
    const std::string cache = fHome / "cache", runtime = fHome / "run";
    mkdir(cache.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    // The folder is made here, before the program runs, so that it can hold files with a chosen
    // age. mkdir makes one level at a time, hence the parent first; the check on the last level
    // also catches a failure of those above it.
    const std::string folder = cache + "/marlet/Intermediate/";
    mkdir((cache + "/marlet").c_str(), 0700);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CTestFolder::Write(folder + "old.xml", "<old/>");
    CTestFolder::Write(folder + "recent.xml", "<recent/>");
    const time_t now = time(nullptr);
    // Eight and six days lie a full day either side of the week, so the time the test takes cannot
    // carry a file over the limit. The two fields are the access and the modification time.
    struct utimbuf eightDays = {now - 8 * 24 * 3600, now - 8 * 24 * 3600};
    struct utimbuf sixDays = {now - 6 * 24 * 3600, now - 6 * 24 * 3600};
    // The times are set after the files are written, as writing would bring the modification time
    // back to now.
    utime((folder + "old.xml").c_str(), &eightDays);
    utime((folder + "recent.xml").c_str(), &sixDays);

    Good("5").WriteZip(In("book.xlsx"));
    // The runtime folder given here comes before the empty XDG_RUNTIME_DIR that Run adds, and so
    // wins. The program thus has a usable runtime folder and must still choose the cache.
    Outcome r = Run({In("book.xlsx")}, {"XDG_CACHE_HOME=" + cache, "XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_FALSE(CTestFolder::Exists(folder + "old.xml"));
    EXPECT_TRUE(CTestFolder::Exists(folder + "recent.xml"));
    EXPECT_FALSE(CTestFolder::Exists(runtime + "/marlet/Intermediate"));
    // Counts names containing "book", which neither old.xml nor recent.xml does, so the result is
    // what this run left. If the folder cannot be opened the count stays 0 and the expectation
    // below fails.
    int kept = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) kept += std::string(e->d_name).find("book") != std::string::npos;
        closedir(d);
    }
    EXPECT_EQ(kept, 1) << "the new intermediate document is in " << folder;
    struct stat st;
    // This has to be fatal, because st holds nothing meaningful when stat fails.
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. The folder must still be open
    // to its owner alone after the program has used it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The whole text of --help, however long.
TEST_F(CommandLine, HelpIsShownWhole)
{
    Outcome r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    // A lower bound catches a text that was cut short, without tying the test to an exact length.
    EXPECT_GT(r.output.size(), 600u);
    // The pieces come from the beginning, the middle and the exit status note. Two of them contain
    // line ends, so wrapping the help text differently means changing them here too.
    for (const char* piece : {"Usage: marlet", "the Unicode\ntext exporter keeps them.", "-h, --help",
                              "Exit status: 0 when every document was converted, 1 otherwise, 2 for a wrong\ncommand line.\n"})
        EXPECT_NE(r.output.find(piece), std::string::npos) << piece << "\n" << r.output;
}
