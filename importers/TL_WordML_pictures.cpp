// The pictures of a story, made once before its text is walked.
#include <new>

#include "BFailure.h"
#include "BPictureBuilder.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

void CWordMLImporter::BuildPicturesTable(xmlNode* first)
{
    if (!fPictures) {
        fPictures = new (std::nothrow) TPicturesArray;
        FAILED_NIL(fPictures);
    }
    WordMLWalk(first, true, [&](xmlNode* n) {
        if (!IsPictureElement(n)) return true;
        AddStoryPicture(n);
        return false;
    });
}

bool CWordMLImporter::IsPictureElement(xmlNode* n)
{
    return wordml::Is(n, "w", "pict") || wordml::Is(n, "w", "drawing") || wordml::Is(n, "w", "object");
}

void CWordMLImporter::AddStoryPicture(xmlNode* n)
{
    if (!fPictures) {
        fPictures = new (std::nothrow) TPicturesArray;
        FAILED_NIL(fPictures);
    }
    CPictureBuilder* picture = new (std::nothrow) CPictureBuilder(n);
    if (!picture) return;
    bool taken = false;
    try {
        // A picture without a name still shows when it has something to show.
        bool shows = picture->GetPictName() || picture->GetPictPicSize() || picture->GetPictRTFSize();
        taken = shows && fPictures->AddPicture(picture, n) == 1;
    } catch (...) {
        delete picture;
        throw;
    }
    if (!taken) delete picture;
}
