// A preferences record from anywhere (damaged, or written by another version): whatever
// it holds, the record decoded from it keeps every name within its field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BPreferences.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Preferences defaults;
    SetDefaultPreferences(defaults);
    std::vector<uint8_t> bytes(kPreferencesSize);
    EncodePreferences(defaults, bytes.data());
    fuzz::Seed("defaults", std::string(bytes.begin(), bytes.end()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The record has one size; a shorter input is padded, as a damaged file would read.
    std::vector<uint8_t> bytes(data, data + (size < kPreferencesSize ? size : kPreferencesSize));
    bytes.resize(kPreferencesSize, 0xFF);
    Preferences p;
    std::memset((void*)&p, 0, sizeof p);
    DecodePreferences(bytes.data(), p);
    for (const ConverterPrefs* c : {&p.docx, &p.xlsx}) {
        FUZZ_CHECK(std::memchr(c->exporterName, 0, sizeof c->exporterName) != nullptr);
        for (const HFSUniStr255* n : {&c->chosenDisplay, &c->chosenName, &c->chosenParent, &c->appName,
                                      &c->appFolder, &c->destDisplay, &c->askedName, &c->askedParent})
            FUZZ_CHECK(n->length <= 255);
    }
    for (const HFSUniStr255* n : {&p.logFolderName, &p.logFolderParent, &p.soundName, &p.soundsFolder})
        FUZZ_CHECK(n->length <= 255);
    for (int16_t kind = -40; kind <= 40; kind++) {
        p.SubStoryPolicy(kind);
        p.NumberedLine(kind);
    }
    // What decodes encodes to a record that decodes the same.
    std::vector<uint8_t> again(kPreferencesSize);
    EncodePreferences(p, again.data());
    Preferences q;
    std::memset((void*)&q, 0, sizeof q);
    DecodePreferences(again.data(), q);
    std::vector<uint8_t> third(kPreferencesSize);
    EncodePreferences(q, third.data());
    FUZZ_CHECK(third == again);
    return 0;
}
