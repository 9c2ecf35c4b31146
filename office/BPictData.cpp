/*
 * Turns a picture element into its name, raw bytes, type code and natural size in twips.
 * BuildPictureOnly picks a route by element: bytes are decoded from base64 text inside the element
 * or loaded as a package part through gRelationshipsTable, and GetPictureInfofromData then matches
 * their signature and calls a header reader for the formats that get a size here. SetPictureName
 * takes the same routes for the name alone. Everything passes through the arguments; no field of
 * the picture record is read or written. Callers set info to defaults first, because unrecognised
 * data leaves it unchanged.
 */
#include "BPictData.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "BFailure.h"
#include "BPictureBuilder.h"

namespace {

// Case table of B_LocaleNCompare: ASCII capitals and the Mac Roman capitals 193-218
// (but 197) map 32 above.
struct AsciiMapTable {
    unsigned char map[256];
    // Starts from the identity map, so digits, signs and 197 compare as themselves; 'A' (65)
    // becomes 97 and 193 becomes 225.
    AsciiMapTable()
    {
        for (int i = 0; i < 256; i++) map[i] = (unsigned char)i;
        for (int i = 'A'; i <= 'Z'; i++) map[i] = (unsigned char)(i + 32);
        for (int i = 193; i <= 218; i++)
            if (i != 197) map[i] = (unsigned char)(i + 32);
    }
};
// Filled during static initialisation, so a static initialiser in another source file must not
// count on it.
const AsciiMapTable AsciiMap;

// Joins the bytes by hand, so it works at odd addresses and on either byte order: D2 04 gives
// 0x04D2, which is 1234. Two readable bytes are needed.
uint16_t LittleShort(const unsigned char* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Each of the high bytes is widened before its shift, since a first byte of 0x80 or more would
// overflow a signed int. 00 00 03 20 gives 800.
uint32_t BigLong(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Caps instead of wrapping, so a huge picture never turns into a tiny one: 214748365 pixels * 20
// is 4294967300 and becomes 4294967295.
uint32_t TwipsOf(uint64_t value)
{
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

} // namespace

int B_LocaleNCompare(const char* a, const char* b, unsigned long n)
{
    // A null sorts before text, and this test comes first, so two nulls give -1 rather than 0.
    if (!a) return -1;
    if (!b) return 1;
    for (unsigned long i = 0; i < n; i++) {
        // The casts to unsigned char keep bytes above 127 from becoming negative indexes.
        unsigned char ca = AsciiMap.map[(unsigned char)a[i]], cb = AsciiMap.map[(unsigned char)b[i]];
        // The sign gives the order: "Ab" against "aC" gives 98 - 99 = -1. A string that ends early
        // differs here through its 0, so the loop does not run past its end.
        if (ca != cb) return (int)ca - (int)cb;
        if (ca == 0) return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- JPEG header

namespace {

// Keeps the decompressor beside its jump target, so the error callback can reach the target from
// the cinfo pointer, which is all that libjpeg hands it.
struct JpegReader {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
};

// libjpeg's errors come back here and leave through longjmp: no C++ exception ever
// crosses the library's frames.
void simple_error_exit(j_common_ptr cinfo)
{
    JpegReader* reader = (JpegReader*)((char*)cinfo - offsetof(JpegReader, cinfo));
    std::longjmp(reader->jump, 1);
}

// libjpeg's default prints to stderr; warnings are dropped here and reading goes on.
void silent_output_message(j_common_ptr) {}

// The whole picture is already in memory, so there is nothing to open before reading or to close
// after it.
void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// Reached only when the data is used up: an end-of-image marker ends it cleanly.
boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    // Static because libjpeg keeps reading from the pointer after this call returns. If the data
    // stops before the frame header, this marker makes jpeg_read_header report that there is no
    // image, so a cut file ends as an error and not as an endless wait.
    static const JOCTET endOfImage[2] = {0xFF, 0xD9};
    cinfo->src->next_input_byte = endOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Keeps next_input_byte within the buffer. A skip of 500 with 100 bytes left moves 100 and leaves
// 0, so the next read calls fill_input_buffer and meets the end marker.
void skip_input_data(j_decompress_ptr cinfo, long n)
{
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if ((unsigned long)n > src->bytes_in_buffer) {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    } else {
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
    }
}

// Runs libjpeg's header reader; answers false when the library reported an error.
// Holds no object with a destructor, so the longjmp skips nothing.
bool ReadJpegHeader(JpegReader* reader, const unsigned char* bytes, int32_t length)
{
    // jpeg_std_error fills the whole err struct, so the two replacements must come after it. On
    // true the decompressor is still alive and the caller must destroy it; on false it is already
    // destroyed.
    reader->cinfo.err = jpeg_std_error(&reader->err);
    reader->err.error_exit = simple_error_exit;
    reader->err.output_message = silent_output_message;
    // Set before jpeg_create_decompress, which can itself report an error. The reader pointer does
    // not change after this point, so its value is still valid when longjmp returns here.
    if (setjmp(reader->jump)) {
        jpeg_destroy_decompress(&reader->cinfo);
        return false;
    }
    jpeg_create_decompress(&reader->cinfo);
    // Taken from libjpeg's permanent pool, so jpeg_destroy_decompress releases it and no free is
    // needed.
    jpeg_source_mgr* src = (jpeg_source_mgr*)(*reader->cinfo.mem->alloc_small)(
        (j_common_ptr)&reader->cinfo, JPOOL_PERMANENT, sizeof(jpeg_source_mgr));
    src->next_input_byte = bytes;
    src->bytes_in_buffer = length > 0 ? (size_t)length : 0;
    src->init_source = init_source;
    src->fill_input_buffer = fill_input_buffer;
    src->skip_input_data = skip_input_data;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = term_source;
    reader->cinfo.src = src;
    jpeg_read_header(&reader->cinfo, TRUE);
    return true;
}

} // namespace

void CPictureBuilder::GetJpegInfo(const unsigned char* bytes, int32_t length, XPict_Info& info)
{
    JpegReader* reader = new JpegReader;
    // Zeroed so that destroying after a failure in creation finds a null memory manager and does
    // nothing.
    std::memset(reader, 0, sizeof *reader);
    bool ok = ReadJpegHeader(reader, bytes, length);
    if (ok) {
        jpeg_decompress_struct& c = reader->cinfo;
        uint64_t w = c.image_width, h = c.image_height;
        // Without a usable density a pixel counts as 20 twips, that is 72 pixels per inch.
        info.width = TwipsOf(w * 20);
        info.height = TwipsOf(h * 20);
        if (c.saw_JFIF_marker) {
            if (c.density_unit == 1 || c.density_unit == 2) {
                // Twips in an inch or in a centimetre. 600 pixels at 300 per inch give 600 * 1440
                // / 300 = 2880 twips, 2 inches. The 64-bit product cannot overflow, and the tests
                // below avoid dividing by 0.
                uint64_t perUnit = c.density_unit == 1 ? 1440 : 567;
                info.resolutionUnit = c.density_unit;
                uint64_t width = w * perUnit, height = h * perUnit;
                if (c.X_density) width /= c.X_density;
                if (c.Y_density) height /= c.Y_density;
                info.width = TwipsOf(width);
                info.height = TwipsOf(height);
            }
            // Stored even when the unit is 0; the two numbers then give only the pixel aspect
            // ratio, and the size stays at 20 twips per pixel.
            info.hResolution = (int16_t)c.X_density;
            info.vResolution = (int16_t)c.Y_density;
        }
        jpeg_destroy_decompress(&c);
    }
    // Freed before Failure is called, so a raised failure does not leak it.
    delete reader;
    if (!ok) Failure(kFailJpegHeader, __LINE__, __FILE__);
}

// ---------------------------------------------------------------- sizes and types

void CPictureBuilder::SetPictInfoDefault(XPict_Info& info)
{
    std::memset(&info, 0, sizeof info);
}

void CPictureBuilder::GetPngInfo(const unsigned char* bytes, int32_t length, XPict_Info& info)
{
    // IHDR is a PNG's first chunk: 8 bytes of signature, 4 of length, the name at 12, then width
    // at 16 and height at 20, hence the 24 bytes. A width of 100 pixels gives 2000 twips; a stored
    // density is not looked at.
    if (bytes && length >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        info.width = TwipsOf((uint64_t)BigLong(bytes + 16) * 20);
        info.height = TwipsOf((uint64_t)BigLong(bytes + 20) * 20);
    } else {
        info.width = info.height = 0;
    }
}

uint16_t CPictureBuilder::GetWMFInfo(const unsigned char* bytes, int32_t length, XPict_Info& info)
{
    if (!bytes || length < 16) {
        info.width = info.height = 0;
        return 0;
    }
    // The bounding box follows the 4-byte key and a 2-byte handle, and the units per inch come
    // after it at 14.
    uint16_t left = LittleShort(bytes + 6), top = LittleShort(bytes + 8);
    uint16_t right = LittleShort(bytes + 10), bottom = LittleShort(bytes + 12);
    uint16_t inch = LittleShort(bytes + 14);
    // The corners are signed in the format, but 16-bit wrapping gives the right extent: left -100
    // reads as 65436, and 200 - 65436 wraps to 300.
    uint16_t w = (uint16_t)(right - left), h = (uint16_t)(bottom - top);
    float width = w, height = h;
    // An inch of 0 would divide by zero, so the box is then taken as twips. With 96 units per inch
    // the factor is 15, and a width of 200 becomes 3000 twips.
    if (inch != 1440 && inch != 0) {
        float factor = 1440.0f / inch;
        width = w * factor;
        height = h * factor;
    }
    // At most 65535 twips.
    info.width = width >= 65535.0f ? 65535 : (uint32_t)width;
    info.height = height >= 65535.0f ? 65535 : (uint32_t)height;
    return inch;
}

// Case matters and the text may stand anywhere in the name; the first hit wins, so "gif_view.png"
// gives kPictGIF.
int16_t CPictureBuilder::GetPictureTypeFromName(const char* name)
{
    if (!name) return kPictUnknown;
    if (std::strstr(name, "gif")) return kPictGIF;
    if (std::strstr(name, "jpg") || std::strstr(name, "jpeg")) return kPictJPEG;
    if (std::strstr(name, "png")) return kPictPNG;
    return kPictUnknown;
}

// Tests run from top to bottom and the first match wins, so moving one can change the answer for
// data that fits two. Only JPEG, PNG and placeable WMF data get a size.
void CPictureBuilder::GetPictureInfofromData(const void* data, int32_t length, XPict_Info& info)
{
    const unsigned char* b = (const unsigned char*)data;
    if (!b || length < 2) return;
    // Checks the range before it reads. The length is passed because many signatures hold zero
    // bytes, where a string compare would stop.
    auto at = [&](int32_t offset, const char* sig, int32_t n) {
        return offset + n <= length && std::memcmp(b + offset, sig, n) == 0;
    };
    auto is = [&](const char* sig, int32_t n) { return at(0, sig, n); };
    auto ci = [&](int32_t offset, const char* sig) {
        int32_t n = (int32_t)std::strlen(sig);
        return offset + n <= length && B_LocaleNCompare((const char*)b + offset, sig, n) == 0;
    };

    if (is("\xFF\xD8\xFF", 3)) {
        // Set before the header is read, so the type stays kPictJPEG even when GetJpegInfo raises.
        info.type = kPictJPEG;
        GetJpegInfo(b, length, info);
    } else if (ci(0, "GIF8")) {
        info.type = kPictGIF;
    } else if (is("\x89PNG\r\n\x1A\n", 8)) {
        info.type = kPictPNG;
        GetPngInfo(b, length, info);
    } else if (length > 48 && at(40, " EMF\0\0\x01\0", 8)) {
        info.type = kPictEMF;
    } else if (is("\xD7\xCD\xC6\x9A", 4)) {
        info.type = kPictPlaceableWMF;
        GetWMFInfo(b, length, info);
    } else if (is("\x01\0\x09\0", 4)) {
        info.type = kPictWMF;
    } else if (is("RIFF", 4)) {
        info.type = kPictRIFF;
    } else if (ci(0, "BA") || ci(0, "BM") || ci(0, "IC") || ci(0, "PI") || ci(0, "CI") || ci(0, "CP")) {
        // Two letters without case are a weak mark: data starting with one of them ends here,
        // before the later signatures and the ones deep in the data are tried.
        info.type = kPictBMP;
    } else if (is("\x80\x2A\x5F\xD7", 4)) {
        info.type = kPictCineon;
    } else if (length > 132 && ci(128, "DICM")) {
        info.type = kPictDICOM;
    } else if (is("\x28\0", 2)) {
        info.type = kPictDIB;
    } else if (is("SDPX", 4) || is("XPDS", 4)) {
        info.type = kPictDPX;
    } else if (is("\xC5\xD0\xD3\xC6", 4)) {
        info.type = kPictEPT;
    } else if (ci(0, "DFAX")) {
        info.type = kPictFax;
    } else if (ci(0, "IT0") || ci(0, "SIMPLE")) {
        info.type = kPictFITS;
    } else if (is("\xD0\xCF\x11\xE0", 4)) {
        info.type = kPictFlashPix;
    } else if (ci(0, "<html")) {
        info.type = kPictHTML;
    } else if (at(4, "\x6A\x50\x20\x20\x0D", 5)) {
        info.type = kPictJP2;
    } else if (is("\xFF\x4F", 2)) {
        info.type = kPictJ2C;
    } else if (is("\0\0\x01\xB3", 4)) {
        info.type = kPictMPEG;
    } else if (length > 2052 && ci(2048, "PCD_")) {
        info.type = kPictPhotoCD;
    } else if (is("\x1B\x45\x1B", 3)) {
        info.type = kPictPCL;
    } else if (is("\x0A\x02", 2) || is("\x0A\x05", 2)) {
        info.type = kPictPCX;
    } else if (ci(0, "%PDF-")) {
        info.type = kPictPDF;
    } else if (length > 528 && at(522, "\0\x11\x02\xFF\x0C\0", 6)) {
        info.type = kPictPICT;
    } else if (is("%!", 2) || is("\x04%!", 3)) {
        info.type = kPictPostScript;
    } else if (ci(0, "8BPS")) {
        info.type = kPictPSD;
    } else if (is("\x59\xA6\x6A\x95", 4)) {
        info.type = kPictSunRaster;
    } else if (is("MM\0\x2A", 4) || is("II\x2A\0", 4)) {
        info.type = kPictTIFF;
    }
}

// ---------------------------------------------------------------- bytes and names

#include "BAlloc.h"
#include "BEscape.h"
#include "BRelationship.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"

namespace {

// Skips text nodes, such as the white space between tags in indented XML.
xmlNode* FirstElement(xmlNode* node)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Bytes of a picture part named by a relationship id; only parts inside the package.
int16_t LoadRelation(const std::string& id, char*& bytes, uint32_t& length)
{
    if (!gRelationshipsTable) return 0;
    int16_t internal = 0;
    char* target = nullptr;
    if (gRelationshipsTable->FindRelation(id.c_str(), internal, target) != 1 || internal != 1) return 0;
    char path[kPartPathSize];
    if (!gRelationshipsTable->ResolveTarget(target, path)) return 0;
    char* data = nullptr;
    uint32_t size = 0;
    // A picture that cannot be had is left out, and that is said.
    if (gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsBin(path, data, size), path, kLostPicture, true))
        return 0;
    // The old buffer is freed only once the new one has arrived, so each failure above leaves
    // bytes and length as they were. The caller owns the new buffer.
    XFree(bytes);
    bytes = data;
    length = size;
    return 1;
}

} // namespace

int16_t CPictureBuilder::CopyPictureName(xmlNode* element, char*& name)
{
    std::string id;
    if (!ShapeAttr(element, "id", id)) return 0;
    // A name already present is kept, and the answer is still 1: it tells that the element has an
    // id, not that name changed.
    if (!name) {
        name = XStrDup(id.c_str());
        FailedNIL(name, __LINE__, __FILE__);
    }
    return 1;
}

int16_t CPictureBuilder::VM_SetPictureName(xmlNode* element, char*& name)
{
    static const char* shapes[] = {"shape", "line", "polyline", "curve", "rect", "roundrect", "oval", "arc", "image"};
    xmlNode* first = FirstElement(element);
    // A group answers with its own id; the shapes inside it are not searched.
    if (VerifyNode(first, "v", "group")) return CopyPictureName(first, name);
    for (xmlNode* c = first; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || VerifyNode(c, "v", "shapetype")) continue;
        for (const char* s : shapes)
            if (VerifyNode(c, "v", s) && CopyPictureName(c, name)) return 1;
    }
    // Reached only when no shape gave an id, so a shape's id takes precedence over embedded data
    // wherever the two stand.
    for (xmlNode* c = first; c; c = c->next) {
        if (!VerifyNode(c, "w", "binData")) continue;
        if (CopyPictureName(c, name)) return 1;
        // Word 2003 names its pictures' data by w:name.
        std::string data;
        if (ShapeAttr(c, "name", data) && !data.empty()) {
            if (!name) {
                name = XStrDup(data.c_str());
                FailedNIL(name, __LINE__, __FILE__);
            }
            return 1;
        }
    }
    return 0;
}

int16_t CPictureBuilder::DR_SetPictureName(xmlNode* drawing, char*& name)
{
    xmlNode* first = FirstElement(drawing);
    // The id sits on wp:docPr, a direct child of the anchor or inline element; the first docPr
    // decides, with or without an id.
    if (!VerifyNode(first, "wp", "anchor") && !VerifyNode(first, "wp", "inline")) return 0;
    for (xmlNode* c = first->children; c; c = c->next)
        if (VerifyNode(c, "wp", "docPr")) return CopyPictureName(c, name);
    return 0;
}

int16_t CPictureBuilder::SetPictureName(xmlNode* element, char*& name)
{
    if (VerifyNode(element, "w", "pict") || VerifyNode(element, "w", "object")) return VM_SetPictureName(element, name);
    if (VerifyNode(element, "w", "drawing")) return DR_SetPictureName(element, name);
    return 0;
}

void CPictureBuilder::BuildBinaryDataForPicture(xmlNode* binData, char*& bytes, uint32_t& length, char* name,
                                         XPict_Info& info)
{
    xmlChar* text = xmlNodeGetContent(binData);
    if (!text) return;
    char* decoded = nullptr;
    int32_t size = 0;
    // The text belongs to libxml2 and needs xmlFree, so it is released on the failure path as well
    // before the failure goes on.
    try {
        Bbase64decode((const char*)text, (int32_t)std::min<size_t>(std::strlen((const char*)text), INT32_MAX),
                      decoded, size);
    } catch (...) {
        xmlFree(text);
        throw;
    }
    xmlFree(text);
    // An empty result drops the new buffer and keeps the caller's old one.
    if (!decoded || size <= 0) {
        XFree(decoded);
        return;
    }
    XFree(bytes);
    bytes = decoded;
    length = (uint32_t)size;
    std::string n;
    if (ShapeAttr(binData, "name", n)) {
        if (name) {
            // Needs a buffer of 256 bytes: up to 255 are copied whole, with the zero after them. A
            // longer name is cut at 254, then moved back off UTF-8 continuation bytes: if a 2-byte
            // character fills bytes 253 and 254, keep drops to 253 and the character is left out
            // whole.
            size_t keep = n.size() <= 255 ? n.size() : 254;
            while (keep > 0 && keep < n.size() && ((unsigned char)n[keep] & 0xC0) == 0x80) keep--;
            std::memcpy(name, n.data(), keep);
            name[keep] = 0;
        }
        // Runs only for data with a name attribute; otherwise info stays as it was. The caller
        // already holds the new buffer here, so a raised failure does not lose it.
        GetPictureInfofromData(bytes, (int32_t)length, info);
    }
}

int16_t CPictureBuilder::BuildPictureOnly(xmlNode* element, char*& bytes, uint32_t& length, char* name, XPict_Info& info,
                                   int16_t index)
{
    if (VerifyNode(element, "w", "pict") || VerifyNode(element, "w", "object")) {
        int16_t answer = VM_BuildPictureOnly(element, bytes, length, name, info, index);
        // An object whose picture gave no size takes the original size written on the element, in
        // twips. This also happens when no picture was found, and it does not change the answer.
        if (VerifyNode(element, "w", "object") && info.height == 0 && info.width == 0) {
            int16_t found = 0;
            int32_t w = (int32_t)GetPropAsLong(element, "dxaOrig", found);
            if (found && w > 0) info.width = (uint32_t)w;
            int32_t h = (int32_t)GetPropAsLong(element, "dyaOrig", found);
            if (found && h > 0) info.height = (uint32_t)h;
        }
        return answer;
    }
    if (VerifyNode(element, "w", "drawing")) return DR_BuildPictureOnly(element, bytes, length, name, info, index);
    return 0;
}

int16_t CPictureBuilder::VM_BuildPictureOnly(xmlNode* element, char*& bytes, uint32_t& length, char* name, XPict_Info& info,
                                      int16_t index)
{
    xmlNode* first = FirstElement(element);
    if (VerifyNode(first, "v", "group")) return VM_BuildPictureOnly(first, bytes, length, name, info, index);

    // Counts the w:binData elements met so far and carries on over both walks, so index 0 means
    // the first one in that order.
    int16_t seen = 0;
    bool taken = false;
    xmlNode* lastShape = nullptr;
    auto walk = [&](xmlNode* from, bool noteShapes) {
        for (xmlNode* c = from; c && !taken; c = c->next) {
            if (VerifyNode(c, "w", "binData")) {
                if (seen == index) {
                    BuildBinaryDataForPicture(c, bytes, length, name, info);
                    // Set even if decoding yielded nothing, so an answer of 1 means the entry
                    // exists, not that bytes changed.
                    taken = true;
                }
                seen++;
            } else if (noteShapes && VerifyNode(c, "v", "shape")) {
                lastShape = c;
            }
        }
    };
    walk(first, true);
    // Looks inside the last shape only when the siblings held exactly index entries, so the next
    // one is the one wanted: with index 0 and no sibling data, the shape's first entry is taken.
    if (!taken && lastShape && seen == index) walk(lastShape->children, false);
    if (taken) return 1;

    // With no embedded data the picture is a package part named by the image's id; index plays no
    // part here.
    xmlNode* image = FindChildren(element ? element->children : nullptr, "v", "imagedata", 1);
    std::string id;
    if (!image || !ShapeAttr(image, "id", id)) return 0;
    int16_t answer = LoadRelation(id, bytes, length);
    if (answer != 1) return answer;
    GetPictureInfofromData(bytes, (int32_t)std::min<uint32_t>(length, INT32_MAX), info);
    return 1;
}

int16_t CPictureBuilder::DR_TreatBlip(xmlNode* blip, char*& bytes, uint32_t& length, char*, XPict_Info& info, int16_t)
{
    std::string id;
    // Only an embedded picture is fetched; a blip without the embed attribute answers 0.
    if (!ShapeAttr(blip, "embed", id)) return 0;
    int16_t answer = LoadRelation(id, bytes, length);
    if (answer != 1) return answer;
    if (length > 0 && bytes) GetPictureInfofromData(bytes, (int32_t)std::min<uint32_t>(length, INT32_MAX), info);
    return 1;
}

int16_t CPictureBuilder::DR_BuildPictureOnly(xmlNode* drawing, char*& bytes, uint32_t& length, char* name, XPict_Info& info,
                                      int16_t index)
{
    xmlNode* pic = FindChildren(drawing ? drawing->children : nullptr, "pic", "pic", 1);
    if (!pic) return 0;
    int16_t answer = 0;
    // Goes on after a hit, so with several blips the last one sets the answer, and each one that
    // loads replaces the bytes of the one before.
    for (xmlNode* fill = pic->children; fill; fill = fill->next) {
        if (!VerifyNode(fill, "pic", "blipFill")) continue;
        for (xmlNode* blip = fill->children; blip; blip = blip->next)
            if (VerifyNode(blip, "a", "blip")) answer = DR_TreatBlip(blip, bytes, length, name, info, index);
    }
    return answer;
}
