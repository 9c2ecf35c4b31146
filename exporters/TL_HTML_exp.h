// The HTML exporter: it has a descriptor and an entry function but no row in the export
// table, so the registry never offers it. It takes the main story and writes nothing.
#pragma once

#include "BExporter.h"

extern XDescribe TL_HTML_EXP;
CBaseTranslator* TL_HTML_EXP_NEW(XDescribe* describe);

class CHTMLExporter : public CExporter {
public:
    explicit CHTMLExporter(XDescribe* describe);

    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseMain() override;
};
