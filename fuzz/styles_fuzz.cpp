// A styles part from anywhere: where the pass over its bytes indexes it, the parser reads it
// too, and the styles found are those of its tree, each with its id, type and default flag.
#include <cstdint>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BXMLUtilities.h"
#include "FuzzSupport.h"
#include "TL_WordML_styles.h"
#include "WordMLFixtures.h"

// The second style quotes its attributes with apostrophes and spells its id with an entity and a
// character reference: the id reads as a&bA, which both readings have to agree on.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("styles.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
               "<!-- a note --><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
               "<w:name w:val=\"Normal\"/></w:style><w:style w:type='character' w:styleId='a&amp;b&#x41;'>"
               "<w:basedOn w:val=\"Normal\"/><w:rPr><w:b/></w:rPr></w:style></w:styles>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    if (size == 0 || size > 1 << 20) return 0;
    // The byte pass gets its own copy, which is not freed or used here after the call; the parser
    // below reads from data.
    char* block = (char*)XAlloc(size);
    std::memcpy(block, data, size);
    wordml::TestReader indexed;
    // Only one direction is checked: a part the byte pass refuses may still be good XML.
    if (!indexed.BuildStylesTable(block, (uint32_t)size)) return 0;
    xmlDoc* doc = nullptr;
    FUZZ_CHECK(ParseXMLMemory((const char*)data, size, doc) == 0 && doc);
    wordml::TestReader tree;
    tree.BuildStylesTable(xmlDocGetRootElement(doc));
    TStylesArray& a = *tree.fStyles;
    TStylesArray& b = *indexed.fStyles;
    FUZZ_CHECK(a.fCount == b.fCount);
    // Styles count from 1, so the last one is at fCount itself.
    for (long i = 1; i <= a.fCount; i++) {
        TStyle* x = a.StyleAt(i);
        TStyle* y = b.StyleAt(i);
        FUZZ_CHECK(x && y);
        FUZZ_CHECK(std::strcmp(x->fStyleId, y->fStyleId) == 0);
        FUZZ_CHECK(x->fType == y->fType && x->fDefault == y->fDefault);
        // The two answers are compared with each other, not with i, so a repeated id passes as
        // long as both tables resolve it alike.
        FUZZ_CHECK(b.GetStyleIndx(x->fStyleId) == a.GetStyleIndx(x->fStyleId));
    }
    xmlFreeDoc(doc);
    return 0;
}
