// The failure object and the one-line checks that raise it.
#pragma once
#include <cstdint>

#include "BBase.h"

class CFail : public CBase {
public:
    CFail(short error, short line, const char* file = nullptr);
    CFail(const CFail& other);
    CFail& operator=(const CFail& other);

    int16_t fError;
    int16_t fLine;
    char* fFile; // points to fName when a file name was given, else null
    char fName[256];

    static int16_t FailOptions;
    static void Ignore(CFail&) {}
    static void Report(CFail&) {}
    static void Break(CFail&) {}
    // Calls the hook chosen by FailOptions; every catch site calls this first.
    void Hook();
    [[noreturn]] static void ReSignal() { throw; }
};

// Failure codes shared by the whole system.
enum : int16_t {
    kFailNil = 12,
    kFailNot = 22,
    kFailSilent = -9999,
    kFailHandled = 32001,
    kFailNoTranslator = 32002,
    kFailRefused = 32003,
    kFailDamaged = 32004, // a part of the document is there but cannot be read
};

// What made the current document fail, in words a user can act on (the part that cannot
// be read and why): kept until cleared, the first one set wins. The engine clears it
// before each document and shows it with the document's failure.
void SetFailureDetail(const char* text);
const char* FailureDetail();
void ClearFailureDetail();

[[noreturn]] void Failure(short code, short line, const char* file);
void FailedErr(long code, short line, const char* file);
void FailedNIL(const void* pointer, short line, const char* file);
void FailedObj(const void* object, short line, const char* file);
void FailedNot(long condition, short line, const char* file);
[[noreturn]] void FailedMem(short line, const char* file);

// Call-site forms that pass the site's own line and file.
#define FAILED_ERR(code) FailedErr((code), __LINE__, __FILE__)
#define FAILED_NIL(p) FailedNIL((p), __LINE__, __FILE__)
#define FAILED_OBJ(p) FailedObj((p), __LINE__, __FILE__)
#define FAILED_NOT(c) FailedNot((c), __LINE__, __FILE__)
#define FAILED_MEM() FailedMem(__LINE__, __FILE__)
