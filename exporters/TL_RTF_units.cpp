// In-band units of story text, fields, bookmarks and pictures.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BCommon.h"
#include "BPicture.h"
#include "TL_RTF_exp.h"
#include "TL_RTF_file.h"

namespace {

// Windows Latin 1, in which names taken from the document are written.
enum : unsigned long { kNameEncoding = 1280 };

// Field begins past this depth are counted but not written, so no counter can wrap.
enum : short { kMaxFieldDepth = 512 };

const char kPlaceholder[] = "UUTT8SS";
const char kPlaceholderEnd[] = "VV9WW";
// The lengths leave out the terminating 0 and have to change together with the two strings above.
// A placeholder is the opening mark, the name and the closing mark, so the longest one takes 7 +
// 287 + 5 = 299 bytes.
enum : long { kPlaceholderLength = 7, kPlaceholderEndLength = 5, kMaxTextBoxName = 287 };

// The end of the shape text being copied, so a text-box name is never looked for past it.
const unsigned char* sShapeEnd = nullptr;

// Text boxes inside text boxes are followed this deep; deeper ones are left empty.
enum { kMaxTextBoxDepth = 16 };
int sTextBoxDepth = 0;

const unsigned char* Find(const unsigned char* from, const unsigned char* end, const char* what, size_t length)
{
    if (!from || end < from || (size_t)(end - from) < length) return nullptr;
    const void* hit = memmem(from, (size_t)(end - from), what, length);
    return (const unsigned char*)hit;
}

// Just after the closing mark of the text-box placeholder at `at`, or just after the
// placeholder when no closing mark follows within the longest name.
const unsigned char* TextBoxEnd(const unsigned char* at, const unsigned char* end)
{
    const unsigned char* start = at + kPlaceholderLength;
    if (end < start) return start;
    // The search covers at most 292 bytes after the opening mark, so the closing mark of a
    // 287-byte name is still found and that of a 288-byte name isn't. RTF_WriteTextBox relies on
    // this for the size of its name buffer.
    const unsigned char* limit =
        end - start > kMaxTextBoxName + kPlaceholderEndLength ? start + kMaxTextBoxName + kPlaceholderEndLength : end;
    const unsigned char* close = Find(start, limit, kPlaceholderEnd, kPlaceholderEndLength);
    return close ? close + kPlaceholderEndLength : start;
}

} // namespace

// Turns one in-band unit into RTF, with state that the caller carries from unit to unit:
// fieldDepth counts the fields open in the output, resultDepth those that moved on to their
// result, and lost the begins that were not written. keepOpen is set to 1 after a field begin or
// separator, because their groups stay open past the return, and is not cleared here.
short CRTFFile::RTF_SpecialChar(unsigned short unit, XForm& form, XRule& rule, short& fieldDepth, short& resultDepth,
                                short& keepOpen, short& lost)
{
    // Writes the control word and a blank, and answers the length of the control word.
    auto word = [this](const char* text) -> short {
        WriteString("%s ", text);
        return (short)std::strlen(text);
    };
    switch (unit) {
    case 1:
        if (form.picData) RTF_WritePict(form.picData);
        return 0;
    case 2:
    case 3:
        return word("\\chftn");
    case 5:
        return word("\\line");
    case 6:
        return word("\\column");
    case 7:
        return word("\\page");
    case 8:
        return word("\\sect");
    case 9:
        return word("\\tab");
    case 13:
        return word("\r\n\\par");
    case 14:
        if (gRTFExporter) gRTFExporter->WriteComment();
        return 0;
    case 16:
        // The empty cell that holds the room after a row's cells ends with the row.
        if (rule.lastCellOfRow == 1 && rule.cellOfRow >= 1 && SkippedAfter(rule.rows) > 0)
            WriteString(rule.cellOfRow >= 2 ? "\\nestcell " : "\\cell ");
        if (rule.cellOfRow >= 2) {
            // A cell of a nested table: its row is defined where it ends.
            if (rule.lastCellOfRow == 1) {
                // RTF wants the properties of a nested row after its cells, in a group with
                // \nestrow. The \nonesttables group gives readers without nested tables a
                // paragraph end in its place, and other readers skip it.
                WriteString("{\\*\\nesttableprops ");
                RTF_DoTable(rule.rows, 0);
                WriteString("\\nestrow }{\\nonesttables \\par }");
                return 8;
            }
            return word("\\nestcell");
        }
        if (rule.lastCellOfRow == 1) return word("\\row");
        if (rule.cellOfRow == 1) return word("\\cell");
        return 1;
    case 17:
        return 0;
    case 20:
        // An end with no open field would close a group it never opened.
        if (lost > 0) {
            // Begins are lost at the deepest level, so the ends that come next belong to them.
            // With 512 fields open and two more begins lost, two ends write nothing and the third
            // closes field 512.
            lost--;
            return 0;
        }
        if (fieldDepth <= 0) {
            fieldDepth = resultDepth = 0;
            return 0;
        }
        WriteString("}}}");
        if (fieldDepth >= 1 && fieldDepth > resultDepth)
            fieldDepth--;
        else if (fieldDepth == resultDepth && fieldDepth >= 1)
            fieldDepth--, resultDepth--;
        else
            fieldDepth = resultDepth = 0;
        return 3;
    case 22:
        WriteString("\\_");
        return 2;
    case 24: {
        // Once one begin is lost, those inside it are lost too, whatever fieldDepth says, or the
        // ends could not be matched by count alone. The counter stops at 32767, the top of a
        // short.
        if (lost > 0 || fieldDepth >= kMaxFieldDepth) {
            if (lost < 32767) lost++;
            return 0;
        }
        const char* opening = "{\\field{\\*\\fldinst";
        if (form.field.dirty && form.field.locked)
            opening = "{\\field\\flddirty\\fldlock{\\*\\fldinst";
        else if (form.field.dirty)
            opening = "{\\field\\flddirty{\\*\\fldinst";
        else if (form.field.locked)
            opening = "{\\field\\fldlock{\\*\\fldinst";
        WriteString("%s ", opening);
        XffData& ff = form.ffData;
        auto text = [](char* field, size_t size) {
            field[size - 1] = 0; // a record from a file may lack its terminator
            return field;
        };
        auto name = [&]() {
            if (text(ff.name, sizeof ff.name)[0]) {
                WriteString("{\\*\\ffname ");
                WriteDocText(ff.name);
                WriteString("}");
            }
        };
        switch (form.fieldType) {
        case 3: // check box
            WriteString("{\\*\\formfield{\\fftype1");
            if (ff.calcOnExit) WriteString("\\ffrecalc1");
            name();
            if (text(ff.cb_checkBoxSize, sizeof ff.cb_checkBoxSize)[0]) WriteString("\\ffhps%d", std::atoi(ff.cb_checkBoxSize));
            WriteString(ff.cb_checkBoxSizeAuto ? "\\ffsize0" : "\\ffsize1");
            WriteString("}}");
            break;
        case 4: // text input
            WriteString("{\\*\\formfield{\\fftype0");
            if (ff.calcOnExit) WriteString("\\ffrecalc1");
            name();
            if (text(ff.ti_defaultText, sizeof ff.ti_defaultText)[0]) {
                WriteString("{\\*\\ffdeftext ");
                WriteDocText(ff.ti_defaultText);
                WriteString("}");
            }
            if (text(ff.ti_format, sizeof ff.ti_format)[0]) {
                WriteString("{\\*\\ffformat ");
                WriteDocText(ff.ti_format);
                WriteString("}");
            }
            if (text(ff.ti_maxLength, sizeof ff.ti_maxLength)[0]) WriteString("\\ffmaxlen%d", std::atoi(ff.ti_maxLength));
            WriteString("\\fftypetxt%d}}", ff.ti_type >= 0 && ff.ti_type <= 9 ? (int)ff.ti_type : 0);
            break;
        case 5: { // drop-down list
            WriteString("{\\*\\formfield{\\fftype2");
            if (ff.calcOnExit) WriteString("\\ffrecalc1");
            name();
            int entries = ff.dd_listEntryNum;
            // The count comes from the record, so it is cut to kMaxListEntries before it indexes
            // dd_listEntry. With zero or less, neither the default nor the list is written.
            if (entries > kMaxListEntries) entries = kMaxListEntries;
            if (entries > 0) {
                WriteString("\\ffdefres%d\\ffhaslistbox1", ff.dd_defaultIndex >= 0 ? (int)ff.dd_defaultIndex : 0);
                for (int i = 0; i < entries; i++) {
                    WriteString("{\\*\\ffl ");
                    WriteDocText(text(ff.dd_listEntry[i], sizeof ff.dd_listEntry[i]));
                    WriteString("}");
                }
            }
            WriteString("}}");
            break;
        }
        default:
            break;
        }
        fieldDepth++;
        keepOpen = 1;
        return (short)std::strlen(opening);
    }
    case 25:
        // A separator inside a lost field must vanish with it: its braces would close groups of
        // the field around it. With no field open it has nothing to close.
        if (lost > 0 || fieldDepth <= 0) return 0;
        WriteString("}}{\\fldrslt ");
        resultDepth++;
        keepOpen = 1;
        return 11;
    case 26:
        WriteString("\\-");
        return 2;
    case 27:
    case 28:
        // RTF ties a note to the character before it, so the automatic mark has to come first.
        // With txtData 1 no mark is written here.
        if (form.txtData != 1) WriteString("\\chftn ");
        if (gRTFExporter) {
            if (unit == 27)
                gRTFExporter->WriteFootnote();
            else
                gRTFExporter->WriteEndnote();
        }
        return 0;
    case 29: {
        int k = form.txtData & 0xFF;
        switch (k) {
        case 5: return word("\\chdate");
        case 6: return word("\\chtime");
        case 7: return word("\\chpgn");
        case 8: return word("\\sectnum");
        case 82:
            if (form.revision.id != -333) WriteString("{\\*\\atrfstart %d}", (int)form.revision.id);
            return 0;
        case 83:
            if (form.revision.id != -333) WriteString("{\\*\\atrfend %d}", (int)form.revision.id);
            return 0;
        case 84:
            if (form.revision.date != 0) WriteString("{\\*\\atndate %d}", (int)form.revision.date);
            if (form.revision.author > 0 && fBlock && fBlock->authors &&
                form.revision.author <= fBlock->authors->GetSize()) {
                char* author = fBlock->authors->GetAuthor(form.revision.author);
                if (author) {
                    WriteString("{\\*\\atnauthor ");
                    WriteDocText(author);
                    WriteString("}");
                }
            }
            return 0;
        default:
            RTF_WriteField((unsigned short)k);
            return 0;
        }
    }
    default:
        return 1;
    }
}

void CRTFFile::RTF_WriteField(unsigned short kind)
{
    static const char* const names[] = {nullptr, nullptr, "NUMPAGES", "NUMWORDS", "NUMCHARS", "DATE",
                                        "TIME",  "PAGE",  "SECTION",  "FILENAME", "FILESIZE", "AUTHOR"};
    if (kind >= sizeof names / sizeof names[0] || !names[kind]) return;
    WriteString("{\\field{\\*\\fldinst %s }{\\fldrslt }}", names[kind]);
}

// Writes a field whose instruction and result arrive as one text, in pieces, parted by the first
// '{'. The answer is the state for the next piece and at last for RTF_EndSimpleField: 0 nothing
// written yet, 1 in the instruction, 2 in the result, 3 a result without a field. Thus "PAGE {3"
// writes PAGE as the instruction, 3 as the result, and answers 2.
short CRTFFile::RTF_SimpleFieldPiece(XForm& form, unsigned short* text, short count, short state)
{
    if (!text || count <= 0) return state;
    const unsigned long encoding = (unsigned long)(uint32_t)form.txtCode;
    auto brace = [&](short from) {
        while (from < count && text[from] != '{') from++;
        return from;
    };
    short at = 0;
    if (state == 0) {
        while (at < count && text[at] == ' ') at++;
        short split = brace(at);
        short end = split;
        while (end > at && text[end - 1] == ' ') end--;
        // The brace has to be in this piece, as an instruction of one or two characters so far may
        // go on in the next. In " A {12" the instruction is one character long, so only 12 is
        // written, as a run of its own.
        if (split < count && end - at <= 2) {
            // No instruction to speak of: the result stays, as text.
            state = 3;
            at = (short)(split + 1);
        } else {
            WriteString("{\\field %s%s{\\*\\fldinst ", form.field.dirty ? "\\flddirty" : "",
                        form.field.locked ? "\\fldlock" : "");
            state = 1;
        }
    }
    if (state == 1) {
        short split = brace(at);
        short end = split;
        // Blanks before the brace are dropped, but at the end of a piece without one they are
        // kept, since they may part two words of an instruction that goes on.
        if (split < count)
            while (end > at && text[end - 1] == ' ') end--;
        // Each piece in a group of its own, so that its "\uc" count ends with it.
        if (end > at) {
            WriteString("{");
            WriteString(text + at, end - at, encoding);
            WriteString("}");
        }
        if (split == count) return state;
        WriteString(" }{\\fldrslt ");
        state = 2;
        at = (short)(split + 1);
    }
    if (at < count) {
        RTF_BeginRun(form, 0);
        WriteString(text + at, count - at, encoding);
        WriteString("}");
    }
    return state;
}

void CRTFFile::RTF_EndSimpleField(short state)
{
    // A field that never met its '{' still gets a result group, empty, before it is closed. States
    // 0 and 3 opened no field, so nothing is written.
    if (state == 1) WriteString(" }{\\fldrslt }}");
    else if (state == 2) WriteString("}}");
}

// Writes one end of a bookmark. RTF joins the two ends by name, so both need the same one. A name
// of one unit or less, or a kind other than 80 and 81, writes nothing.
void CRTFFile::RTF_WriteBookmark(unsigned short* name, short length, short kind)
{
    if (!name || length <= 1) return;
    if (kind == 80)
        WriteString("{\\*\\bkmkstart ");
    else if (kind == 81)
        WriteString("{\\*\\bkmkend ");
    else
        return;
    WriteString(name, length, kNameEncoding);
    WriteString("}");
}

// ---------------------------------------------------------------------------
// Pictures

void CRTFFile::RTF_WritePict(CPicture* picture)
{
    if (!picture) return;
    if (picture->GetPictFlag() == 1)
        RTF_WriteRTFPict(picture);
    else
        RTF_WriteDataPict(picture, picture->GetPictType());
    WriteString("\r\n");
}

// Writes the picture's bytes in hex behind its size, scale and crop words. The two rects give a
// displayed and an original size in twips, 20 to the point; a type without a keyword leaves the
// output untouched.
void CRTFFile::RTF_WriteDataPict(CPicture* picture, short type)
{
    if (!picture) return;
    const char* keyword = nullptr;
    bool displayed = false; // the size words from the displayed size in points
    switch (type) {
    case 1: keyword = "bmpblip"; displayed = true; break;
    case 2: keyword = "dibblip"; displayed = true; break;
    case 3: keyword = "emfblip"; break;
    case 6:
    case 9: keyword = "pngblip"; break;
    case 7: keyword = "jpegblip"; break;
    case 8: keyword = "macpict"; displayed = true; break;
    case 10: keyword = "tifblip"; break;
    case 11: keyword = "wmetafile1"; break;
    case 12: keyword = "wmetafile8"; break;
    default: return;
    }
    Rect rect = *picture->GetPictRect();
    Rect original = *picture->GetPictOriginalRect();
    Rect crop = *picture->GetPictCropRect();
    long w = (long)rect.right - rect.left, h = (long)rect.bottom - rect.top;
    long ow = (long)original.right - original.left, oh = (long)original.bottom - original.top;

    long scaleX = 100, scaleY = 100;
    bool scaled = false, cropped = false;
    long cropL = 0, cropR = 0, cropT = 0, cropB = 0;
    bool sameRect = EqualRects(rect, original);
    bool anyCrop = crop.left || crop.right || crop.top || crop.bottom;
    if (!sameRect) {
        if (!anyCrop) {
            if (ow != 0 && oh != 0) {
                // Whole percents: 720 shown of 1440 gives 50. A tiny size rounds down to 0, as 10
                // of 1440 does, and is set to 100 further down.
                scaleX = w * 100 / ow;
                scaleY = h * 100 / oh;
                scaled = true;
            }
        } else {
            // Signed fractions, as the shapes store them (at most half a side either way): a
            // negative crop adds room around the picture, so the visible size only grows.
            cropL = ow * (long)crop.left / 65536;
            cropR = ow * (long)crop.right / 65536;
            cropT = oh * (long)crop.top / 65536;
            cropB = oh * (long)crop.bottom / 65536;
            // A left crop of 16384 is a quarter: of 1440 it takes 360 and leaves 1080 visible. The
            // scale is measured against that rest, so a displayed width of 540 gives 50 and not
            // 37.
            long visibleW = ow - cropL - cropR, visibleH = oh - cropT - cropB;
            long dw = visibleW - w, dh = visibleH - h;
            // Less than 20 twips, one point, is taken for rounding and leaves 100. Each side is
            // judged alone, but once one is scaled both words are written.
            if ((dw < 0 ? -dw : dw) >= 20 && visibleW > 0) {
                scaleX = w * 100 / visibleW;
                scaled = true;
            }
            if ((dh < 0 ? -dh : dh) >= 20 && visibleH > 0) {
                scaleY = h * 100 / visibleH;
                scaled = true;
            }
            cropped = true;
        }
    }
    // A reader drops a picture of a scale below 1.
    if (scaleX <= 0) scaleX = 100;
    if (scaleY <= 0) scaleY = 100;
    // The factor 635/360 turns twips into hundredths of a millimetre: an inch of 1440 becomes
    // 2540. The displayed kinds use points instead, 1440 becoming 72. The goal words below stay in
    // twips.
    long picW = displayed ? w / 20 : ow * 635 / 360;
    long picH = displayed ? h / 20 : oh * 635 / 360;

    WriteString("{\\pict\\%s", keyword);
    if (scaled) WriteString("\\picscalex%ld\\picscaley%ld", scaleX, scaleY);
    WriteString("\\picw%ld\\pich%ld", picW, picH);
    if (cropped) WriteString("\\piccropt%ld\\piccropb%ld\\piccropl%ld\\piccropr%ld", cropT, cropB, cropL, cropR);
    WriteString("\\picwgoal%ld\\pichgoal%ld \r\n", ow, oh);

    const unsigned char* bytes = (const unsigned char*)picture->GetPictPicData();
    unsigned long size = bytes ? picture->GetPictPicSize() : 0;
    static const char digits[] = "0123456789abcdef";
    char line[65 * 2 + 2];
    for (unsigned long at = 0; at < size; at += 65) {
        unsigned long n = size - at < 65 ? size - at : 65;
        long length = 0;
        for (unsigned long i = 0; i < n; i++) {
            line[length++] = digits[bytes[at + i] >> 4];
            line[length++] = digits[bytes[at + i] & 0x0F];
        }
        if (n == 65) {
            line[length++] = '\r';
            line[length++] = '\n';
        }
        WriteText(line, length);
    }
    WriteString("}");
}

void CRTFFile::RTF_WriteRTFPict(CPicture* picture)
{
    if (!picture) return;
    const unsigned char* text = (const unsigned char*)picture->GetPictRTFData();
    long size = text ? (long)picture->GetPictRTFSize() : 0;
    if (size <= 0) return;
    const unsigned char* end = text + size;

    // Where the picture's own bytes go: after the first marker found, in this order.
    const unsigned char* insertAt = nullptr;
    if (picture->GetPictPicData() && picture->GetPictPicSize() > 0) {
        static const char* const markers[] = {"{\\sp{\\sn pib}{\\sv ", "{\\sp{\\sn fillBlip}{\\sv ",
                                              "{\\sp{\\sn lineFillBlip}{\\sv "};
        for (const char* marker : markers) {
            const unsigned char* hit = Find(text, end, marker, std::strlen(marker));
            if (hit) {
                insertAt = hit + std::strlen(marker);
                break;
            }
        }
    }

    enum { kLineSize = 32768 };
    // Static, and so shared with a call nested inside a text box's story. That works because flush
    // empties the line before each call that can lead back here; text still waiting in it would be
    // overwritten.
    static unsigned char line[kLineSize];
    long used = 0;
    auto flush = [&]() {
        if (used > 0) WriteText(line, used);
        used = 0;
    };
    // RTF_WriteTextBox reads sShapeEnd, and a nested shape sets its own; the outer value has to be
    // back before the outer copy goes on, also after an exception.
    const unsigned char* savedEnd = sShapeEnd;
    sShapeEnd = end;
    try {
        long i = 0;
        while (i < size) {
            if (insertAt && text + i == insertAt) {
                flush();
                RTF_WriteDataPict(picture, picture->GetPictType());
                insertAt = nullptr;
            }
            if (size - i >= kPlaceholderLength && std::memcmp(text + i, kPlaceholder, kPlaceholderLength) == 0) {
                flush();
                RTF_WriteTextBox((unsigned char*)text, i);
                // Skips the marks and the name, whether or not a story was written. Without a
                // closing mark only the 7 bytes of the opening mark go, and the text after it is
                // copied; either way i moves on.
                i = TextBoxEnd(text + i, end) - text;
                continue;
            }
            unsigned char byte = text[i++];
            line[used++] = byte;
            // Lines break after a blank once they are long; a line without blanks is still
            // written when the buffer is full.
            if ((used > 128 && byte == ' ') || used >= kLineSize - 2) {
                // A break after a blank can't split a control word, so a line without one gets
                // none. At most 32766 bytes are used here, which leaves room for the two break
                // bytes in the 32768.
                if (byte == ' ') {
                    line[used++] = '\r';
                    line[used++] = '\n';
                }
                flush();
            }
        }
        // A marker that ends the text puts insertAt one past the last byte, a place the loop
        // doesn't reach.
        if (insertAt && text + size == insertAt) {
            flush();
            RTF_WriteDataPict(picture, picture->GetPictType());
        }
        flush();
    } catch (...) {
        sShapeEnd = savedEnd;
        throw;
    }
    sShapeEnd = savedEnd;
}

// position is the offset of the opening mark within shapeText. The story named there goes to the
// output; the caller has to skip the placeholder itself.
void CRTFFile::RTF_WriteTextBox(unsigned char* shapeText, long position)
{
    if (!shapeText || position < 0) return;
    const unsigned char* at = shapeText + position;
    const unsigned char* start = at + kPlaceholderLength;
    // Without the bounds of a shape text being copied, the name ends at a 0 byte at the latest.
    const unsigned char* end = sShapeEnd;
    if (!end || end < start) {
        end = start;
        while (end - start < kMaxTextBoxName + kPlaceholderEndLength && *end) end++;
    }
    const unsigned char* after = TextBoxEnd(at, end);
    if (after == start) return; // no closing mark: nothing to replace
    char name[kMaxTextBoxName + 1];
    // TextBoxEnd finds a closing mark no later than 287 bytes after start, so name has room for
    // the longest one and its 0. Two marks side by side give an empty name.
    long length = (after - kPlaceholderEndLength) - start;
    std::memcpy(name, start, (size_t)length);
    name[length] = 0;
    if (gRTFExporter && gRTFExporter->fGraphics) {
        CRTFGraphic* graphic = gRTFExporter->fGraphics->FindGraphic(name);
        // A text box inside its own story would never end.
        if (graphic && !graphic->fWriting && sTextBoxDepth < kMaxTextBoxDepth) {
            // The story is written through calls that may change fRowIndex, which belongs to the
            // row around the box and is needed again afterwards.
            int32_t row = fRowIndex;
            sTextBoxDepth++;
            try {
                graphic->PutData(0);
            } catch (...) {
                sTextBoxDepth--;
                throw;
            }
            sTextBoxDepth--;
            fRowIndex = row;
        }
    }
}
