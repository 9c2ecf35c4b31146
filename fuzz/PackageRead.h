// What an importer reads of a package: the relationships of the main part, every part they
// name as bytes and as XML, the main part itself and a temporary relationships table.
#pragma once
#include <cstdint>
#include <string>

#include "BAlloc.h"
#include "BRelationship.h"
#include "FuzzSupport.h"

namespace fuzz {

inline void ReadPackage(CRelationshipsTable& table, const std::string& main)
{
    const std::string part = main == "xl" ? "workbook.xml" : "document.xml";
    table.UpdateRelationship(part.c_str(), 1);
    for (const char* id : {"rId1", "rId2", "rId3", "rId4", "rId5"}) {
        short internal = 0;
        char* target = nullptr;
        char* bytes = nullptr;
        uint32_t length = 0;
        if (table.FindRelation(id, internal, target, bytes, length)) XFree(bytes);
        xmlDoc* doc = nullptr;
        xmlNode* root = nullptr;
        if (table.FindRelation(id, internal, target, doc, root)) xmlFreeDoc(doc);
    }
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    if (table.LoadAsXML((main + "/" + part).c_str(), doc, root) == 0) xmlFreeDoc(doc);
    CRelationshipsTable* other = table.CreateTemporaryRelationship((main + "/_rels/" + part + ".rels").c_str());
    delete other;
    char out[kPartPathSize];
    table.ResolveTarget("../x/./y/../z.xml", out);
}

} // namespace fuzz
