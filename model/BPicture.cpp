/*
 * Holds one picture in memory, with its rectangles and its own copies of the picture bytes and the
 * shape text, and moves it to and from a storage element. Constructors and AddData fill the
 * object, inflating compressed data on the way in; Write turns the two blocks into base64 children
 * and Read turns them back. A size of 0 or a null pointer means that a block is absent. Write and
 * Read catch CFail and answer an error code, while the constructors and AddData let it pass. The
 * two zlib wrappers keep no state and answer a byte count or -1.
 */
#include "BPicture.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "BAlloc.h"
#include "BEscape.h"
#include "BFailure.h"
#include "BStorage.h"

namespace {

const char kFileName[] = "BPicture";
const Rect kNoRect = {0, 0, 0, 0};

// The copy belongs to the caller. The line is passed in so that a failed allocation is reported
// where the copy was asked for.
void* CopyBytes(const void* data, unsigned long size, short line)
{
    void* block = XAlloc(size);
    FailedNIL(block, line, kFileName);
    std::memcpy(block, data, size);
    return block;
}

} // namespace

void CPicture::Clear()
{
    // Drops the pointers without freeing them, so it is only for an object under construction; on
    // a filled one the blocks would leak.
    fName = nullptr;
    fFlag = 0;
    fType = 0;
    fRect = fOriginalRect = fCropRect = kNoRect;
    fPicSize = fRTFSize = 0;
    fPicData = fRTFData = nullptr;
}

void CPicture::Release()
{
    // Frees the three blocks the picture owns. Constructors that fail halfway call this
    // themselves, because C++ does not run the destructor of an object whose constructor threw.
    XFree(fName);
    XFree(fPicData);
    XFree(fRTFData);
    fPicSize = fRTFSize = 0;
}

CPicture::CPicture()
{
    Clear();
}

CPicture::CPicture(Rect& rect, Rect& natural)
{
    Clear();
    // An empty name is still a heap block, since Release frees it. This is the only allocation
    // here, so a failure leaves nothing to clean up.
    fName = XStrDup("");
    FailedNIL(fName, __LINE__, kFileName);
    fRect = rect;
    fOriginalRect = natural;
}

CPicture::CPicture(Rect& rect) : CPicture(rect, rect) {}

CPicture::CPicture(CStream* element)
{
    Clear();
    // Read reports failure by its result, which is not used here, so an unreadable element can
    // give an empty picture instead of an exception.
    Read(element);
}

CPicture::CPicture(short type, Rect& rect, unsigned long picSize, unsigned long rtfSize, void* picData,
                   void* rtfData, short compressed)
{
    Clear();
    try {
        fName = XStrDup("");
        FailedNIL(fName, __LINE__, kFileName);
        fType = type;
        fRect = fOriginalRect = rect;
        Rect crop = kNoRect;
        // A compressed value of 1 inflates the bytes and other values copy them as they are.
        // AddData takes its rectangles by reference, hence the local crop.
        if (picSize && picData) AddData(picData, picSize, rect, rect, crop, compressed);
        if (rtfSize && rtfData) {
            if (rtfSize > UINT32_MAX) Failure(kFailNil, __LINE__, kFileName);
            fRTFData = CopyBytes(rtfData, rtfSize, __LINE__);
            fRTFSize = (uint32_t)rtfSize;
        }
    } catch (...) {
        Release();
        throw;
    }
}

CPicture::CPicture(CPicture* source)
{
    Clear();
    // A null source gives an empty picture. Otherwise the blocks are duplicated, so the two
    // pictures can be deleted in either order.
    if (!source) return;
    try {
        if (source->fName) {
            fName = XStrDup(source->fName);
            FailedNIL(fName, __LINE__, kFileName);
        }
        fFlag = source->fFlag;
        fType = source->fType;
        fRect = source->fRect;
        fOriginalRect = source->fOriginalRect;
        fCropRect = source->fCropRect;
        if (source->fPicSize && source->fPicData) {
            fPicData = CopyBytes(source->fPicData, source->fPicSize, __LINE__);
            fPicSize = source->fPicSize;
        }
        if (source->fRTFSize && source->fRTFData) {
            // Keep the zero byte that follows shape text read back from the storage.
            fRTFData = XAlloc(source->fRTFSize + 1);
            FailedNIL(fRTFData, __LINE__, kFileName);
            std::memcpy(fRTFData, source->fRTFData, source->fRTFSize);
            ((char*)fRTFData)[source->fRTFSize] = 0;
            fRTFSize = source->fRTFSize;
        }
    } catch (...) {
        Release();
        throw;
    }
}

CPicture::~CPicture()
{
    Release();
}

void CPicture::AddData(void* data, unsigned long size, Rect& rect, Rect& natural, Rect& crop, short compressed)
{
    // The old data goes first, so data must not point into this picture's own block. If the new
    // data then cannot be taken, the picture is left without any.
    XFree(fPicData);
    fPicSize = 0;
    if (size > UINT32_MAX || (compressed == 1 && size > UINT32_MAX / 10)) Failure(kFailNil, __LINE__, kFileName);
    if (data && size) {
        if (compressed == 1) {
            // Allows for tenfold growth: 2000 bytes get a block of 20000. A stream that needs more
            // makes Inflate answer -1, as a damaged one does, and the picture then keeps only its
            // rectangles. The limit above keeps the product within the 32 bits of fPicSize.
            unsigned long capacity = size * 10;
            void* block = XAlloc(capacity);
            FailedNIL(block, __LINE__, kFileName);
            long n = Inflate(data, block, (long)size, (long)capacity);
            if (n < 0) {
                XFree(block);
            } else {
                fPicData = block;
                fPicSize = (uint32_t)n;
            }
        } else {
            fPicData = CopyBytes(data, size, __LINE__);
            fPicSize = (uint32_t)size;
        }
    }
    fRect = rect;
    fOriginalRect = natural;
    fCropRect = crop;
}

short CPicture::Write(CStream* element)
{
    // Declared outside the try so that the handler can free it when the child cannot be opened or
    // written.
    char* encoded = nullptr;
    try {
        FailedNIL(element, __LINE__, kFileName);
        element->Write(nullptr, 0, "fName %r fFlag %d fType %d fRect %R fOriginalRect %R fCropRect %R",
                       fName ? fName : "", fFlag, fType, &fRect, &fOriginalRect, &fCropRect);
        const struct { void* data; uint32_t size; const char* name; } parts[] = {
            {fPicData, fPicSize, "PIC-DATA"},
            {fRTFData, fRTFSize, "RTF-DATA"},
        };
        for (const auto& p : parts) {
            // An absent block gets no child element, and Read takes a missing child to mean the
            // same.
            if (!p.size || !p.data) continue;
            int32_t length = 0;
            if (p.size > (uint32_t)INT32_MAX) Failure(kFailNil, __LINE__, kFileName);
            Bbase64encode((const char*)p.data, (int32_t)p.size, encoded, length);
            FailedNIL(encoded, __LINE__, kFileName);
            CStream child(element, p.name, 1);
            child.Write((const unsigned char*)encoded, length);
            XFree(encoded);
        }
    } catch (CFail& f) {
        XFree(encoded);
        f.Hook();
        return f.fError;
    }
    return 0;
}

short CPicture::Read(CStream* element)
{
    try {
        FailedNIL(element, __LINE__, kFileName);
        element->Read(nullptr, nullptr, "fName %r fFlag %d fType %d fRect %R fOriginalRect %R fCropRect %R",
                      &fName, &fFlag, &fType, &fRect, &fOriginalRect, &fCropRect);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
    struct Part { void** data; uint32_t* size; const char* name; bool terminate; };
    // The table points at the fields themselves, so one loop fills both pairs; only the shape text
    // gets a terminating zero.
    Part parts[] = {{&fPicData, &fPicSize, "PIC-DATA", false}, {&fRTFData, &fRTFSize, "RTF-DATA", true}};
    for (Part& p : parts) {
        unsigned char* raw = nullptr;
        char* decoded = nullptr;
        XFree(*p.data);
        *p.size = 0;
        try {
            // A missing child is raised and caught within this pass, so the other part is still
            // tried and Read still answers 0. That result says the attributes were read, not that
            // there is data.
            if (!element->FindChild(p.name)) Failure(kFailNil, __LINE__, kFileName);
            CStream child(element, p.name, 0);
            long rawLength = 0;
            child.Read(&raw, &rawLength);
            if (raw) {
                int32_t length = 0;
                if (rawLength > INT32_MAX) Failure(kFailNil, __LINE__, kFileName);
                Bbase64decode((const char*)raw, (int32_t)rawLength, decoded, length);
                FailedNIL(decoded, __LINE__, kFileName);
                if (length < 0 || (unsigned long)length > UINT32_MAX - 1) Failure(kFailNil, __LINE__, kFileName);
                if (p.terminate) {
                    // Shape text doubles as a C string.
                    char* grown = (char*)XRealloc(decoded, (unsigned long)length + 1);
                    decoded = nullptr;
                    FailedNIL(grown, __LINE__, kFileName);
                    // Fills the extra byte, which the size leaves out: 10 decoded bytes make a
                    // block of 11 and an fRTFSize of 10.
                    grown[length] = 0;
                    decoded = grown;
                }
                if (length > 0) {
                    *p.data = decoded;
                    *p.size = (uint32_t)length;
                    // The field owns the block now; null here keeps the XFree below from releasing
                    // it. A block of length 0 is not handed over and is freed there.
                    decoded = nullptr;
                }
            }
        } catch (CFail& f) {
            f.Hook(); // a missing part leaves the picture without it
        }
        XFree(raw);
        XFree(decoded);
    }
    return 0;
}

short CPicture::Import(CFile*)
{
    // Answers the refusal code without touching the file; Export does the same.
    return kFailNot;
}

short CPicture::Export(CFile*, short)
{
    return kFailNot;
}

// ---------------------------------------------------------------------------------
// zlib in one call

long Inflate(void* in, void* out, long inLength, long outCapacity)
{
    // zlib counts in uInt, so a larger length would be cut by the casts below.
    if (!in || !out || inLength < 0 || outCapacity < 0 || inLength > (long)UINT_MAX || outCapacity > (long)UINT_MAX)
        return -1;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_in = (Bytef*)in;
    z.avail_in = (uInt)inLength;
    z.next_out = (Bytef*)out;
    z.avail_out = (uInt)outCapacity;
    // With Z_FINISH the whole stream must fit in this one call. Truncated input or a full output
    // block ends in something other than Z_STREAM_END and gives -1, never a partial result. Bytes
    // after the end of the stream are ignored.
    int r = inflate(&z, Z_FINISH);
    long written = (long)z.total_out;
    if (r != Z_STREAM_END) {
        inflateEnd(&z);
        return -1;
    }
    return inflateEnd(&z) == Z_OK ? written : -1;
}

long Deflate(void* in, void* out, long inLength, long outCapacity)
{
    if (!in || !out || inLength < 0 || outCapacity < 0 || inLength > (long)UINT_MAX || outCapacity > (long)UINT_MAX)
        return -1;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
    z.next_in = (Bytef*)in;
    z.avail_in = (uInt)inLength;
    z.next_out = (Bytef*)out;
    z.avail_out = (uInt)outCapacity;
    // Data that does not compress comes out slightly longer than it went in, so outCapacity needs
    // some room beyond inLength; when the output does not fit, the answer is -1.
    int r = deflate(&z, Z_FINISH);
    long written = (long)z.total_out;
    if (r != Z_STREAM_END) {
        deflateEnd(&z);
        return -1;
    }
    return deflateEnd(&z) == Z_OK ? written : -1;
}
