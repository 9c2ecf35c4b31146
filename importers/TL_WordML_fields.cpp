// Revision marks, fields and form fields of the character record.
#include <cstring>
#include <string>

#include "BCommon.h"
#include "BEngine.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

namespace {

// The decimal number of text[from..from+len), up to its first non-digit; 0 where the text
// is shorter.
int32_t Digits(const char* text, size_t size, size_t from, size_t len)
{
    int32_t value = 0;
    // Both bounds are needed because dates may be cut short: in "2007-3" the month, two characters
    // from 5, stops at the end of the text and gives 3. Callers ask for four digits at most, so
    // the value cannot overflow.
    for (size_t i = from; i < from + len && i < size; i++) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Copies value into a fixed field when it is shorter than limit; answers whether it did.
bool CopyShorter(char* field, size_t size, const char* value, size_t limit)
{
    if (!value) return false;
    size_t n = std::strlen(value);
    // Both limits leave room for the terminator: a limit of 34 takes up to 33 bytes. A longer
    // value is refused whole and the field keeps what it had.
    if (n >= limit || n >= size) return false;
    std::memcpy(field, value, n + 1);
    return true;
}

// Present, and its val, when it has one, true.
bool On(xmlNode* node) { return node2YesOrNo(node) == 1; }

} // namespace

// Reads year, month, day, hour and minute from fixed columns of a date like
// "2007-03-15T10:30:00Z"; separators are stepped over unchecked, and seconds and zone are ignored.
// The parts are packed as years since 1900 from bit 20, month from 16, day from 11, hour from 6
// and minute from 0. The example gives 107, 3, 15, 10 and 30, packed as 0x06B37A9E. Null or a year
// out of range gives 0.
int32_t CWordMLImporter::ComputeRTFDate(char* text)
{
    if (!text) return 0;
    size_t size = std::strlen(text);
    int32_t year = Digits(text, size, 0, 4);
    int32_t month = Digits(text, size, 5, 2);
    int32_t day = Digits(text, size, 8, 2);
    int32_t hour = Digits(text, size, 11, 2);
    int32_t minute = Digits(text, size, 14, 2);
    // Out of range parts would spill into their neighbours' bits.
    if (year < 1900 || year > 1900 + 2047) return 0;
    // The limits are what the bits can hold, not the calendar: month 13 passes, month 16 becomes
    // 0. Only the part at fault is zeroed; the rest of the date is kept.
    if (month > 15) month = 0;
    if (day > 31) day = 0;
    if (hour > 31) hour = 0;
    if (minute > 63) minute = 0;
    // The year offset is at most 2047 and so ends at bit 30, which keeps the sign bit clear. The
    // shifts are done unsigned.
    return (int32_t)(((uint32_t)(year - 1900) << 20) | ((uint32_t)month << 16) | ((uint32_t)day << 11) |
                     ((uint32_t)hour << 6) | (uint32_t)minute);
}

// A type of -1 means that the kind is read from the element's type attribute; any other value is
// stored as given. Type, author and date are all written on each call, with 0 for what is missing
// or not recognised, so nothing of an earlier mark remains.
void CWordMLImporter::FillRevisionMark(xmlNode* element, XRevisionMark& mark, short type)
{
    short found = 0;
    if (type == -1) {
        const char* t = GetPropAsChar(element, "type", found);
        type = 0;
        if (t) {
            if (Compare(t, "Word.Deletion") == 0) type = 1;
            else if (Compare(t, "Word.Formatting") == 0) type = 3;
            else if (Compare(t, "Word.Insertion") == 0) type = 2;
            else if (Compare(t, "Word.Comment") == 0) type = 5;
        }
    }
    mark.type = type;
    mark.author = 0;
    const char* author = GetPropAsChar(element, "author", found);
    if (author) {
        // GetAuthor takes a writable string, so it gets a copy and the tree's own text is not
        // exposed to changes. The lookup goes to the block that BuildAuthorsTable added the
        // authors to, so that table has to be built first.
        std::string name(author);
        mark.author = CBaseTask::GetAuthor(name.data(), fBlock);
    }
    mark.date = 0;
    const char* date = GetPropAsChar(element, "date", found);
    // createdate is read only when there is no date at all. A date that is there but cannot be
    // read gives 0 without trying createdate.
    if (!date) date = GetPropAsChar(element, "createdate", found);
    if (date) {
        std::string text(date);
        mark.date = ComputeRTFDate(text.data());
    }
}

// Only switches things on: an attribute that is missing or false leaves the form as it was. The
// bit in changeBits records that the element brought something.
void CWordMLImporter::FillField(xmlNode* element)
{
    XForm& form = fBlock->form;
    short found = 0;
    if (GetPropAsBool(element, "dirty", found) && found) {
        form.field.dirty = 1;
        BbitSet(&form.changeBits, kFormField);
    }
    if (GetPropAsBool(element, "fldLock", found) && found) {
        form.field.locked = 1;
        BbitSet(&form.changeBits, kFormField);
    }
    // Only the field's own element holds its data.
    xmlNode* data = element ? wordml::Descendant(element->children, "w", "fldData") : nullptr;
    if (data) {
        // libxml2 returns a copy that the caller must free, even when it is empty. The text itself
        // is not stored here; that it is not empty is enough to mark the field.
        xmlChar* text = xmlNodeGetContent(data);
        if (text && *text) BbitSet(&form.changeBits, kFormField);
        if (text) xmlFree(text);
    }
}

// Reads the w:ffData found below the element into the form record and does nothing without one.
// kFormFfData in changeBits tells that a value was taken over, kFormFieldType that the kind is
// known: 3 for a check box, 4 for text input, 5 for a list. If more than one kind is present, the
// last one decides fieldType.
void CWordMLImporter::FillffData(xmlNode* element)
{
    XForm& form = fBlock->form;
    XffData& ff = form.ffData;
    xmlNode* data = element ? wordml::Descendant(element->children, "w", "ffData") : nullptr;
    if (!data) return;
    short found = 0;
    // Gives null when there is no val, which CopyShorter refuses, so such an element neither
    // changes the record nor marks it.
    auto val = [&](xmlNode* n) { return GetPropAsChar(n, "val", found); };
    auto bit = [&]() { BbitSet(&form.changeBits, kFormFfData); };
    for (xmlNode* c = data->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(c, "w", "calcOnExit")) {
            if (On(c)) ff.calcOnExit = 1;
            // Marked for an off value too, since the element was given; the field itself changes
            // only when it is on.
            bit();
        } else if (wordml::Is(c, "w", "enabled")) {
            if (On(c)) ff.enabled = 1;
            bit();
        } else if (wordml::Is(c, "w", "entryMacro")) {
            // A name of 34 bytes or more is left out whole and not marked, because a cut name
            // would name a different macro.
            if (CopyShorter(ff.entryMacro, sizeof ff.entryMacro, val(c), 34)) bit();
        } else if (wordml::Is(c, "w", "exitMacro")) {
            if (CopyShorter(ff.exitMacro, sizeof ff.exitMacro, val(c), 34)) bit();
        } else if (wordml::Is(c, "w", "name")) {
            if (CopyShorter(ff.name, sizeof ff.name, val(c), 66)) bit();
        } else if (wordml::Is(c, "w", "checkBox")) {
            for (xmlNode* k = c->children; k; k = k->next) {
                // On/off elements: without a val they are on, as everywhere else.
                if (wordml::Is(k, "w", "checked")) {
                    if (On(k)) {
                        ff.cb_checked = 1;
                        bit();
                    }
                } else if (wordml::Is(k, "w", "default")) {
                    if (On(k)) {
                        ff.cb_defaultState = 1;
                        bit();
                    }
                } else if (wordml::Is(k, "w", "size")) {
                    // The size is kept as text, up to 5 bytes.
                    if (CopyShorter(ff.cb_checkBoxSize, sizeof ff.cb_checkBoxSize, val(k), 6)) bit();
                } else if (wordml::Is(k, "w", "sizeAuto")) {
                    if (On(k)) {
                        ff.cb_checkBoxSizeAuto = 1;
                        bit();
                    }
                }
            }
            // Set after the loop, so a check box without any children still gets its kind.
            form.fieldType = 3;
            BbitSet(&form.changeBits, kFormFieldType);
        } else if (wordml::Is(c, "w", "ddList")) {
            // Both the next free slot and the count of entries taken. With three entries of which
            // the second has 40 bytes, slots 0 and 1 are filled and the count is 2.
            int16_t entries = 0;
            for (xmlNode* k = c->children; k; k = k->next) {
                if (wordml::Is(k, "w", "defaultIndex")) {
                    ff.dd_defaultIndex = (int16_t)GetPropAsLong(k, "val", found);
                    if (found) bit();
                } else if (wordml::Is(k, "w", "result")) {
                    ff.dd_resultValue = (int16_t)GetPropAsLong(k, "val", found);
                    if (found) bit();
                } else if (wordml::Is(k, "w", "listEntry") && entries < kMaxListEntries) {
                    // An entry may have up to 31 bytes. The slot is used up only when the copy
                    // succeeds, and entries beyond kMaxListEntries are passed over.
                    if (CopyShorter(ff.dd_listEntry[entries], sizeof ff.dd_listEntry[entries], val(k), 32)) {
                        entries++;
                        bit();
                    }
                }
            }
            // Written even when it is 0, so a list without entries does not keep an earlier count.
            ff.dd_listEntryNum = entries;
            form.fieldType = 5;
            BbitSet(&form.changeBits, kFormFieldType);
        } else if (wordml::Is(c, "w", "textInput")) {
            for (xmlNode* k = c->children; k; k = k->next) {
                if (wordml::Is(k, "w", "maxLength")) {
                    // Kept as text of up to 3 characters: "100" is taken, "1000" is not.
                    if (CopyShorter(ff.ti_maxLength, sizeof ff.ti_maxLength, val(k), 4)) bit();
                } else if (wordml::Is(k, "w", "type")) {
                    const char* v = val(k);
                    if (v) {
                        ff.ti_type = txtInput2Type(v);
                        bit();
                    }
                } else if (wordml::Is(k, "w", "default")) {
                    if (CopyShorter(ff.ti_defaultText, sizeof ff.ti_defaultText, val(k), 64)) bit();
                } else if (wordml::Is(k, "w", "format")) {
                    if (CopyShorter(ff.ti_format, sizeof ff.ti_format, val(k), 32)) bit();
                }
            }
            form.fieldType = 4;
            BbitSet(&form.changeBits, kFormFieldType);
        }
    }
}
