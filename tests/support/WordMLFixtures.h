// Small WordprocessingML fragments parsed for tests: one element with the w namespace.
#pragma once
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace wordml {

inline const char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\"";

// Holds a parsed fragment; Root() is its outermost element.
class Fragment {
public:
    explicit Fragment(const std::string& xml)
    {
        // The namespace declarations go on the first element of the fragment.
        std::string text = xml;
        size_t end = text.find_first_of(" />", 1);
        if (end != std::string::npos) text.insert(end, std::string(" ") + kNs);
        fDoc.reset(xmlReadMemory(text.data(), (int)text.size(), nullptr, nullptr, XML_PARSE_NONET));
    }
    xmlNode* Root() const { return fDoc ? xmlDocGetRootElement(fDoc.get()) : nullptr; }

private:
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> fDoc{nullptr, xmlFreeDoc};
};

} // namespace wordml
