// Element tests of the WordprocessingML reader, inline: the same forgiving name comparison
// as the XML utilities (ASCII case and single hyphens ignored) and the same namespace test,
// so that a document is read exactly as before, but without a call per test. Nearly every
// test fails on the first byte, and the reader makes tens of them per element; the
// namespace is looked at only once the name agrees, and is kept in the parsed declaration.
#pragma once
#include <cstdint>
#include <initializer_list>

#include <libxml/tree.h>

#include "BString.h"
#include "BXMLUtilities.h"

namespace wordml {

inline unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// True when Compare(a, b) answers 0: both null or empty, or equal but for case and hyphens.
inline bool SameName(const char* a, const char* b) { return CompareInline(a, b) == 0; }

// The whole test of Is once the first letters agree.
inline bool IsNamed(const xmlNode* node, const char* prefix, const char* name)
{
    if (!SameName((const char*)node->name, name)) return false;
    return !prefix || InNamespace(node->ns, prefix);
}

// VerifyNode: an element named name in the namespace the code calls prefix; a null prefix
// matches any namespace, also none.
// Inlined down to the first letters, which the comparison would look at first anyway: with
// a literal name that is a load and a compare or two, and most tests end there.
[[gnu::always_inline]] inline bool Is(const xmlNode* node, const char* prefix, const char* name)
{
    if (!node || node->type != XML_ELEMENT_NODE || !node->name || !name) return false;
    unsigned char a = node->name[0], b = (unsigned char)name[0];
    if (a != b && a != '-' && b != '-' && LowerAscii(a) != LowerAscii(b)) return false;
    return IsNamed(node, prefix, name);
}

// VerifyValNode: such an element that is not switched off by its val attribute.
inline short IsOn(xmlNode* node, const char* prefix, const char* name)
{
    if (!Is(node, prefix, name)) return 0;
    short found = 0;
    short value = GetPropAsBool(node, "val", found);
    return found ? value : 1;
}

// FindChildren without recursion: the first of first and its following siblings so named.
inline xmlNode* Child(xmlNode* first, const char* prefix, const char* name)
{
    for (xmlNode* n = first; n; n = n->next)
        if (Is(n, prefix, name)) return n;
    return nullptr;
}

// FindChildren with recursion: the first so named in document order among first, its
// following siblings and their descendants. The elements are walked in a loop; what hangs
// under another kind of node (an entity reference's declaration) is searched as before.
inline xmlNode* Descendant(xmlNode* first, const char* prefix, const char* name)
{
    if (!first) return nullptr;
    xmlNode* top = first->parent;
    xmlNode* n = first;
    while (n) {
        if (Is(n, prefix, name)) return n;
        if (n->children) {
            if (n->type == XML_ELEMENT_NODE) {
                n = n->children;
                continue;
            }
            if (xmlNode* found = FindChildren(n->children, prefix, name, 1)) return found;
        }
        while (!n->next) {
            n = n->parent;
            if (!n || n == top) return nullptr;
        }
        n = n->next;
    }
    return nullptr;
}

struct Stop {
    const char* prefix;
    const char* name;
};

// FindParent: the nearest ancestor so named, or null when one of the stops comes first.
inline xmlNode* Ancestor(xmlNode* node, const char* prefix, const char* name, std::initializer_list<Stop> stops = {})
{
    if (!node) return nullptr;
    for (xmlNode* p = node->parent; p; p = p->parent) {
        for (const Stop& s : stops)
            if (Is(p, s.prefix, s.name)) return nullptr;
        if (Is(p, prefix, name)) return p;
    }
    return nullptr;
}

} // namespace wordml
