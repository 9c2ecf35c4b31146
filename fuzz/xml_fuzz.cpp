// A part from anywhere through the XML utilities: parsed, walked, and every attribute and
// content read in all its forms.
#include <cstdint>
#include <cstring>

#include "BAlloc.h"
#include "BXMLUtilities.h"
#include "FuzzSupport.h"

namespace {

// Siblings are taken by the loop and children by recursion, so a long list of siblings costs no
// stack and only depth does. A null node ends the walk at once.
void Walk(xmlNode* node, int depth)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        short found = 0;
        for (xmlAttr* a = node->properties; a; a = a->next) {
            const char* name = (const char*)a->name;
            char* value = GetPropAsChar(node, name, found);
            // Strictly less than the buffer size, which leaves room for the closing zero.
            if (value) FUZZ_CHECK(std::strlen(value) < kPropBufferSize);
            GetPropAsBool(node, name, found);
            GetPropAsLong(node, name, found);
            GetPropAsDouble(node, name, found);
            GetPropAsDate(node, name, found);
            // The forms that take several names: "missing" stands first, so the list begins with a
            // name the element usually lacks.
            GetPropAsLong(node, found, 2, "missing", name);
            GetPropAsChar(node, found, 2, "missing", name);
            // The last argument alternates with the level: 0 at the root, 1 for its children, 0
            // again below them.
            if (value) GetCharAsLong(value, (int32_t)std::strlen(value), (short)(depth & 1));
        }
        // Unlike the attribute values above, the content is the caller's to free.
        char* text = GetContentAsChar(node);
        XFree(text);
        GetContentAsLong(node);
        GetNodeUniqueTag(node);
        VerifyValNode(node, "w", "b");
        uint32_t flags = 0;
        node2OnOrOff(node, flags, 4);
        node2YesOrNo(node);
        FindParent(node, "w", "body", 1, "w", "tbl");
        FindSibling(node, "w", "p", "w", "pPr");
        // The tree is as deep as the parser allows; the walk is not the reader under test
        // beyond that.
        if (depth < 256) Walk(node->children, depth + 1);
    }
}

} // namespace

// The attribute values suit the different readings: -240 and 2147483647, the largest signed 32-bit
// number, 1.5e3 for the floating-point one, "off" for the boolean and a full date with time.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("part",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<w:document xmlns:w=\"urn:w\" xmlns:r=\"urn:r\"><w:body><w:p w:rsidR=\"00AB12CD\">"
               "<w:pPr><w:jc w:val=\"center\"/><w:spacing w:before=\"-240\" w:after=\"2147483647\"/></w:pPr>"
               "<w:r><w:rPr><w:b w:val=\"off\"/><w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">caf\xC3\xA9 &amp; "
               "\xE4\xB8\xAD</w:t></w:r><w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:ins w:date=\"2008-03-01T12:30:00Z\"/>"
               "<w:tab w:pos=\"1.5e3\"/></w:p></w:body></w:document>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    xmlDoc* doc = nullptr;
    if (ParseXMLMemory((const char*)data, size, doc) != 0) {
        // A failed parse must leave no document, since this return frees nothing.
        FUZZ_CHECK(doc == nullptr);
        return 0;
    }
    FUZZ_CHECK(doc != nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    Walk(root, 0);
    FindChildren(root, "w", "nothing", 1);
    xmlFreeDoc(doc);
    return 0;
}
