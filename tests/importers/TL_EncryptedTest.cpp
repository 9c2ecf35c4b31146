// The recogniser of password-protected documents over the corpus's encrypted packages and
// the legacy compound files beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BEngine.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BMessageWindow.h"
#include "BResources.h"
#include "BTranslator.h"
#include "TL_Encrypted_imp.h"
#include "TranslatorFixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the importer of encrypted packages over a corpus of real documents and over damaged files
// made on the spot. Check calls CheckFile directly and turns the outcome into a number, which the
// recognition tests compare with 0. The message test goes through CallTranslator with a parameter
// block and a fake message host instead, and the last test reads the descriptor and the first row
// of the import table. Tests that need the corpus are skipped when its input folder is absent.
const fs::path kInputs = fs::path(MARLET_CORPUS) / "msoffcrypto-tool" / "tests" / "inputs";
const fs::path kOutputs = fs::path(MARLET_CORPUS) / "msoffcrypto-tool" / "tests" / "outputs";

// Gives 0 when CheckFile returns normally and the failure's code when it throws. A failure whose
// own code is 0 comes back as 1, so that a refusal cannot pass for an acceptance.
int16_t Check(const fs::path& file)
{
    std::unique_ptr<CBaseTranslator> importer(TL_ENCRYPTED_IMP_NEW(&TL_ENCRYPTED_IMP));
    HFSUniStr255 name = Uni(file.filename().string()), folder = Uni(file.parent_path().string() + "/");
    try {
        static_cast<CEncryptedImporter*>(importer.get())->CheckFile(name, folder, 0);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return f.fError ? f.fError : 1;
    }
}

TEST(EncryptedImporter, RecognisesOnlyEncryptedPackages)
{
    if (!fs::is_directory(kInputs)) GTEST_SKIP() << "no corpus folder " << kInputs;
    struct Case {
        fs::path file;
        bool encrypted;
    } cases[] = {
        {kInputs / "ecma376standard_password.docx", true},
        {kInputs / "example_password.docx", true},
        {kInputs / "example_password.xlsx", true},
        // Compound files of the older formats, encrypted or not, hold no encrypted package.
        {kInputs / "plain.doc", false},
        {kInputs / "plain.xls", false},
        {kInputs / "rc4cryptoapi_password.doc", false},
        {kInputs / "xor_password_123456789012345.xls", false},
        // A zip package is not a compound file at all.
        {kOutputs / "example.docx", false},
    };
    for (const Case& c : cases) {
        int16_t code = Check(c.file);
        if (c.encrypted) EXPECT_EQ(code, 0) << c.file;
        else EXPECT_NE(code, 0) << c.file;
    }
}

TEST(EncryptedImporter, DamagedCompoundFileIsRefused)
{
    TempFolder folder;
    // The signature and nothing of a header behind it.
    folder.Write("cut.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0'));
    folder.Write("empty.docx", "");
    EXPECT_NE(Check(folder.Path("cut.docx")), 0);
    EXPECT_NE(Check(folder.Path("empty.docx")), 0);
}

TEST(EncryptedImporter, StartOfDocumentShowsOneMessageAndFailsSilently)
{
    if (!fs::is_directory(kInputs)) GTEST_SKIP() << "no corpus folder " << kInputs;
    BReloadResources();
    CFakeMessageHost messages;
    CMessageHostScope scope(&messages);
    std::unique_ptr<CBaseTranslator> importer(TL_ENCRYPTED_IMP_NEW(&TL_ENCRYPTED_IMP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    // The block has to be built before its fields are filled in, and DestroyBlock is its
    // counterpart at the end.
    CBaseTask::BuildBlock(nullptr, block.get());
    block->file.fName = Uni("example_password.docx");
    block->file.fFolder = Uni(kInputs.string() + "/");
    block->selector = kSelInitAll;
    // The importer has put up its own message by the time it fails, so the code is the silent one
    // and the caller has nothing more to show.
    EXPECT_EQ(importer->CallTranslator(block.get()), kFailSilent);
    EXPECT_NE(block->selector, kReplyYes);
    // An ASSERT, because the next line takes element 0 of the list.
    ASSERT_EQ(messages.fShown.size(), 1u);
    const XMessage& shown = messages.fShown[0];
    EXPECT_NE(shown.message.find(u"example_password.docx"), std::u16string::npos);
    EXPECT_NE(shown.message.find(u"password"), std::u16string::npos);
    EXPECT_TRUE(shown.detail.empty());
    EXPECT_EQ(shown.flags & kMessageNoteIcon, (uint32_t)kMessageNoteIcon);
    CBaseTask::DestroyBlock(block.get());
}

TEST(EncryptedImporter, IsTheFirstRowOfTheImportTable)
{
    EXPECT_EQ(importDescTable[0].describe, &TL_ENCRYPTED_IMP);
    // Only files that begin with the compound-file signature are offered to it.
    EXPECT_EQ(TL_ENCRYPTED_IMP.signatureCount, 1);
    EXPECT_EQ(TL_ENCRYPTED_IMP.signatures[0].length, 8u);
    EXPECT_EQ(TL_ENCRYPTED_IMP.flagsC & kFlagCFolder, 0);
    EXPECT_NE(TL_ENCRYPTED_IMP.flagsC & kFlagCProbe, 0);
}

} // namespace
