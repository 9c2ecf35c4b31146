// A preferences file from anywhere (damaged, or written by another version): whatever it
// holds, the record read from it keeps every name within its field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BPreferences.h"
#include "Mutator.h"

namespace fs = std::filesystem;

namespace {

// A name field has room for 255 units, so a larger length would send later readers past its end.
// The exporter name has no length and needs a zero somewhere within its own bytes.
void ExpectBounded(const Preferences& p)
{
    for (const ConverterPrefs* c : {&p.docx, &p.xlsx}) {
        EXPECT_NE(std::memchr(c->exporterName, 0, sizeof c->exporterName), nullptr);
        for (const HFSUniStr255* n : {&c->chosenDisplay, &c->chosenName, &c->chosenParent, &c->appName, &c->appFolder,
                                      &c->destDisplay, &c->askedName, &c->askedParent})
            EXPECT_LE(n->length, 255);
    }
    for (const HFSUniStr255* n : {&p.logFolderName, &p.logFolderParent, &p.soundName, &p.soundsFolder})
        EXPECT_LE(n->length, 255);
    // The results do not matter here. Kinds below zero and far above the stored ones would index
    // outside the arrays if the lookups did not check them.
    for (int16_t kind = -40; kind <= 40; kind++) {
        p.SubStoryPolicy(kind);
        p.NumberedLine(kind);
    }
}

} // namespace

TEST(PreferencesFuzz, MutatedRecordsDecodeWithinTheirFields)
{
    Preferences defaults;
    SetDefaultPreferences(defaults);
    std::vector<uint8_t> encoded(kPreferencesSize);
    EncodePreferences(defaults, encoded.data());
    // Mutations start from an encoded default record, so most of the layout is plausible and the
    // damage reaches single fields.
    const std::string valid(encoded.begin(), encoded.end());
    CMutator m(0x50524546);
    for (int i = 0; i < 400; i++) {
        SCOPED_TRACE(i);
        std::string bytes = m.Mutate(valid);
        // Every length field at once, besides the random ones.
        if (i % 10 == 0)
            for (size_t at : {22u + 66, 22u + 578, 4188u + 1604, 8356u, 9894u}) bytes[at] = bytes[at + 1] = '\xFF';
        // DecodePreferences is given no length, so the buffer must have the full record size: a
        // longer mutation is cut and a shorter one is padded with 0xFF.
        bytes.resize(kPreferencesSize, '\xFF');
        Preferences p;
        // A field the decoder passed over would be checked as zero and not as leftover stack
        // contents.
        std::memset(&p, 0, sizeof p);
        DecodePreferences((const uint8_t*)bytes.data(), p);
        ExpectBounded(p);
    }
}

TEST(PreferencesFuzz, ForgedFileIsReadWithinItsFields)
{
    char tmpl[] = "/tmp/marlet-prefs-XXXXXX";
    std::string home = mkdtemp(tmpl);
    // Both variables must point into the temporary folder before the first read, or the test would
    // touch the user's own preferences.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    fs::create_directories(home + "/config/marlet");
    const std::string path = home + "/config/marlet/marlet.prefs";
    // Zero gives empty names. 0x7F gives lengths of 0x7F7F, or 32639, and an exporter name without
    // an end. 0xFF gives the largest length, 65535.
    for (int fill : {0x00, 0x7F, 0xFF}) {
        SCOPED_TRACE(fill);
        std::ofstream(path, std::ios::binary) << std::string(kPreferencesSize, (char)fill);
        SetDefaultPreferences(gPreferences);
        ReadPreferences();
        ExpectBounded(gPreferences);
    }
    // A file of another size goes, and the settings stay.
    std::ofstream(path, std::ios::binary) << std::string(kPreferencesSize + 1, '\xFF');
    // Known defaults are set first, so the exporter name checked below shows that the oversized
    // file changed nothing.
    SetDefaultPreferences(gPreferences);
    ReadPreferences();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_STREQ(gPreferences.docx.exporterName, kDefaultDocxExporter);
    fs::remove_all(home);
}
