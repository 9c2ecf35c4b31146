/*
 * Raises errors as thrown CFail objects and keeps one shared detail text beside them. The checks
 * all end in Failure, which throws; the catch site then calls Hook, which picks a handler by
 * FailOptions. The detail text lives outside the exception and blocks later ones until
 * ClearFailureDetail runs.
 */
#include "BFailure.h"

#include <cstring>

int16_t CFail::FailOptions = 0;

CFail::CFail(short error, short line, const char* file) : fError(error), fLine(line), fFile(nullptr)
{
    std::memset(fName, 0, sizeof fName);
    if (file) {
        // Keep the last component of a ':' (Mac) or '/' (POSIX) separated path.
        const char* base = file;
        for (const char* p = file; *p; p++)
            if (*p == ':' || *p == '/') base = p + 1;
        // The memset above leaves the last byte zero, so a component longer than 255 bytes is cut
        // but still terminated.
        std::strncpy(fName, base, sizeof fName - 1);
        fFile = fName;
    }
}

CFail::CFail(const CFail& other) : CBase(), fError(other.fError), fLine(other.fLine)
{
    std::memcpy(fName, other.fName, sizeof fName);
    // The pointer must lead to this object's own fName; a copied pointer would dangle once the
    // other object is gone.
    fFile = other.fFile ? fName : nullptr;
}

CFail& CFail::operator=(const CFail& other)
{
    fError = other.fError;
    fLine = other.fLine;
    std::memcpy(fName, other.fName, sizeof fName);
    fFile = other.fFile ? fName : nullptr;
    return *this;
}

void CFail::Hook()
{
    switch (FailOptions) {
    case 0: Ignore(*this); break;
    case 1: Report(*this); break;
    case 2: Break(*this); break;
    default: break;
    }
}

void Failure(short code, short line, const char* file)
{
    throw CFail(code, line, file);
}

void FailedErr(long code, short line, const char* file)
{
    if (code != 0) Failure((short)code, line, file);
}

void FailedNIL(const void* pointer, short line, const char* file)
{
    if (!pointer) Failure(kFailNil, line, file);
}

void FailedObj(const void* object, short line, const char* file)
{
    if (!object) Failure(kFailNot, line, file);
}

void FailedNot(long condition, short line, const char* file)
{
    if (!condition) Failure(kFailNot, line, file);
}

void FailedMem(short line, const char* file)
{
    // The allocator's only error is running out of memory.
    Failure(-108, line, file);
}

namespace {
char sFailureDetail[256];
}

void SetFailureDetail(const char* text)
{
    if (sFailureDetail[0] || !text) return;
    size_t n = std::strlen(text);
    if (n >= sizeof sFailureDetail) {
        // With a two-byte character at bytes 254 and 255, n starts at 255, finds a continuation
        // byte there and drops to 254, leaving the whole character out.
        n = sizeof sFailureDetail - 1;
        // Never end inside a UTF-8 character.
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    }
    std::memcpy(sFailureDetail, text, n);
    sFailureDetail[n] = 0;
}

const char* FailureDetail() { return sFailureDetail; }

void ClearFailureDetail() { sFailureDetail[0] = 0; }
