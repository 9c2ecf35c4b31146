/*
 * Turns a byte string in the classic resource-fork layout into a flat vector of resources and
 * back, and answers look-ups on that vector. Parse follows the header to the map, the map to its
 * type list, and each type to its references, names and data; Serialize lays the same parts out
 * again, grouped by type. Numbers are big-endian throughout. Look-ups and removals scan in stored
 * order, so the first match wins among duplicates. The pointers that Index and Find return point
 * into the vector, so a later Parse, Add or Remove can leave them dangling.
 */
#include "PResFile.h"

#include <algorithm>
#include <map>

#include "PFiles.h"

namespace {
// The getters check no bounds: the caller must have shown that the bytes from at lie inside b. The
// casts before the shifts keep a first byte of 0x80 or more out of the sign bit of an int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}
uint32_t Get24(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b[at] << 16 | (uint32_t)b[at + 1] << 8 | b[at + 2];
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at)
{
    return (uint16_t)(b[at] << 8 | b[at + 1]);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}
const size_t kHeader = 256; // header plus the reserved and application areas
const size_t kMapHeader = 28;
} // namespace

// The list is cleared first and the new one is built aside, so a damaged input leaves the object
// empty, not half filled.
int16_t PResFile::Parse(const std::vector<uint8_t>& b)
{
    fItems.clear();
    if (b.empty()) return 0;
    const size_t size = b.size();
    if (size < 16) return kMapReadErr;
    // The 32-bit fields are held in 64 bits so that an offset plus a length cannot wrap round and
    // pass the comparison with size.
    const uint64_t dataOff = Get32(b, 0), mapOff = Get32(b, 4), dataLen = Get32(b, 8), mapLen = Get32(b, 12);
    if (dataOff + dataLen > size || mapOff + mapLen > size || mapLen < kMapHeader) return kMapReadErr;
    // Both list offsets count from the start of the map. The minimum map length of 28 checked
    // above guarantees that bytes 24 to 27 exist.
    const size_t typeList = mapOff + Get16(b, mapOff + 24);
    const size_t nameList = mapOff + Get16(b, mapOff + 26);
    const size_t mapEnd = mapOff + mapLen;
    if (typeList + 2 > mapEnd || nameList > mapEnd) return kMapReadErr;
    // The count is stored minus one. An empty map holds 0xFFFF, and the mask turns 0x10000 back
    // into 0 types.
    const size_t types = (size_t)((Get16(b, typeList) + 1) & 0xFFFF);
    if (typeList + 2 + types * 8 > mapEnd) return kMapReadErr;
    std::vector<Resource> items;
    for (size_t t = 0; t < types; t++) {
        const size_t entry = typeList + 2 + t * 8;
        const uint32_t type = Get32(b, entry);
        const size_t count = (size_t)Get16(b, entry + 4) + 1;
        // Reference lists are placed relative to the type list, not to the map.
        const size_t refs = typeList + Get16(b, entry + 6);
        if (refs + count * 12 > mapEnd) return kMapReadErr;
        for (size_t r = 0; r < count; r++) {
            const size_t ref = refs + r * 12;
            Resource res;
            res.type = type;
            res.id = (int16_t)Get16(b, ref);
            const uint16_t nameOff = Get16(b, ref + 2);
            res.attributes = b[ref + 4];
            // A reference takes 12 bytes: id, name offset, one attribute byte, a 24-bit offset
            // into the data area, and four bytes that are not read.
            const uint64_t at = dataOff + Get24(b, ref + 5);
            if (nameOff != 0xFFFF) {
                const size_t n = nameList + nameOff;
                // The first test proves that the length byte is in the map before the second one
                // reads it as b[n].
                if (n + 1 > mapEnd || n + 1 + b[n] > mapEnd) return kMapReadErr;
                res.name.assign((const char*)&b[n + 1], b[n]);
            }
            // As with names, the four length bytes are checked before they are read, and the data
            // they announce afterwards.
            if (at + 4 > dataOff + dataLen) return kMapReadErr;
            const uint64_t len = Get32(b, (size_t)at);
            if (at + 4 + len > dataOff + dataLen) return kMapReadErr;
            res.data.assign(b.begin() + (long)at + 4, b.begin() + (long)(at + 4 + len));
            items.push_back(std::move(res));
        }
    }
    fItems = std::move(items);
    return 0;
}

int16_t PResFile::Serialize(std::vector<uint8_t>& out) const
{
    // Types in the order they first appear, each with its resources in order.
    std::vector<uint32_t> order;
    std::map<uint32_t, std::vector<const Resource*>> byType;
    for (const Resource& r : fItems) {
        auto& list = byType[r.type];
        if (list.empty()) order.push_back(r.type);
        list.push_back(&r);
    }
    std::vector<uint8_t> data, names;
    std::vector<uint32_t> dataAt(fItems.size());
    std::vector<int32_t> nameAt(fItems.size());
    for (size_t i = 0; i < fItems.size(); i++) {
        const Resource& r = fItems[i];
        // A reference has 24 bits for this offset, so the test concerns where a record starts; the
        // last one may run past that limit.
        if (data.size() > 0xFFFFFF) return kDskFulErr;
        dataAt[i] = (uint32_t)data.size();
        const size_t len = r.data.size();
        if (len > 0xFFFFFFFFu) return kDskFulErr;
        data.push_back((uint8_t)(len >> 24));
        data.push_back((uint8_t)(len >> 16));
        data.push_back((uint8_t)(len >> 8));
        data.push_back((uint8_t)len);
        data.insert(data.end(), r.data.begin(), r.data.end());
        if (r.name.empty()) {
            nameAt[i] = -1;
        } else {
            // Offset 0xFFFF means "no name" in a reference, so a name can start at 0xFFFE at the
            // latest.
            if (names.size() > 0xFFFE) return kDskFulErr;
            nameAt[i] = (int32_t)names.size();
            const size_t n = std::min<size_t>(r.name.size(), 255);
            names.push_back((uint8_t)n);
            names.insert(names.end(), r.name.begin(), r.name.begin() + (long)n);
        }
    }
    const size_t typeListLen = 2 + order.size() * 8;
    const size_t refLen = fItems.size() * 12;
    const size_t mapLen = kMapHeader + typeListLen + refLen + names.size();
    // The name list's offset has 16 bits. With one type that is 28 + 10 + 12 * n, so 5458
    // resources fit and 5459 do not.
    if (kMapHeader + typeListLen + refLen > 0xFFFF) return kDskFulErr;
    std::vector<uint8_t> map(mapLen, 0);
    Put16(map, 24, (uint16_t)kMapHeader);
    Put16(map, 26, (uint16_t)(kMapHeader + typeListLen + refLen));
    Put16(map, kMapHeader, (uint16_t)(order.size() - 1)); // 0xFFFF for no types
    // The offset runs on across the types: with two types the first reference list starts at 2 + 2
    // * 8 = 18.
    size_t ref = typeListLen;                              // from the type list's start
    for (size_t t = 0; t < order.size(); t++) {
        const size_t entry = kMapHeader + 2 + t * 8;
        const auto& list = byType[order[t]];
        Put32(map, entry, order[t]);
        Put16(map, entry + 4, (uint16_t)(list.size() - 1));
        Put16(map, entry + 6, (uint16_t)ref);
        for (const Resource* r : list) {
            // The list holds pointers into fItems, so the distance from its first element is the
            // index into dataAt and nameAt.
            const size_t i = (size_t)(r - fItems.data());
            const size_t at = kMapHeader + ref;
            Put16(map, at, (uint16_t)r->id);
            Put16(map, at + 2, nameAt[i] < 0 ? 0xFFFF : (uint16_t)nameAt[i]);
            map[at + 4] = r->attributes;
            map[at + 5] = (uint8_t)(dataAt[i] >> 16);
            map[at + 6] = (uint8_t)(dataAt[i] >> 8);
            map[at + 7] = (uint8_t)dataAt[i];
            ref += 12;
        }
    }
    std::copy(names.begin(), names.end(), map.begin() + (long)(kMapHeader + typeListLen + refLen));
    if (kHeader + data.size() + mapLen > 0xFFFFFFFFu) return kDskFulErr;
    // The caller's buffer is first touched here, after the last check, so a failed call leaves it
    // as it was.
    out.assign(kHeader, 0);
    Put32(out, 0, (uint32_t)kHeader);
    Put32(out, 4, (uint32_t)(kHeader + data.size()));
    Put32(out, 8, (uint32_t)data.size());
    Put32(out, 12, (uint32_t)mapLen);
    std::copy(out.begin(), out.begin() + 16, map.begin()); // the map starts with a copy of the header
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), map.begin(), map.end());
    return 0;
}

// Capped at 32767 so that the cast to short cannot give a negative count.
short PResFile::Count(uint32_t type) const
{
    long n = std::count_if(fItems.begin(), fItems.end(), [type](const Resource& r) { return r.type == type; });
    return (short)std::min<long>(n, 32767);
}

// The index is counted down on matching types alone, because && skips the decrement otherwise. In
// A, B, A, index 2 of A is the third element.
const PResFile::Resource* PResFile::Index(uint32_t type, short index) const
{
    if (index < 1) return nullptr;
    for (const Resource& r : fItems)
        if (r.type == type && --index == 0) return &r;
    return nullptr;
}

const PResFile::Resource* PResFile::Find(uint32_t type, short id) const
{
    for (const Resource& r : fItems)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

// The comparison is exact, byte by byte. An empty name finds the first unnamed resource of the
// type.
const PResFile::Resource* PResFile::Find(uint32_t type, const std::string& name) const
{
    for (const Resource& r : fItems)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

// Takes out one resource per call. Add admits duplicates, so a second one with the same type and
// id remains.
bool PResFile::Remove(uint32_t type, short id)
{
    for (auto it = fItems.begin(); it != fItems.end(); ++it)
        if (it->type == type && it->id == id) {
            fItems.erase(it);
            return true;
        }
    return false;
}

bool PResFile::Remove(uint32_t type, const std::string& name)
{
    for (auto it = fItems.begin(); it != fItems.end(); ++it)
        if (it->type == type && it->name == name) {
            fItems.erase(it);
            return true;
        }
    return false;
}

// The name is cut to what its length byte in the file can express. No existing entry is looked for
// or replaced.
void PResFile::Add(Resource r)
{
    if (r.name.size() > 255) r.name.resize(255);
    fItems.push_back(std::move(r));
}
