// Small unbalanced search trees mapping keys to data owned by the caller.
#pragma once
#include <cstdint>

#include "BBase.h"

// Answers of every tree operation.
enum : int16_t {
    kTreeDone = 0,
    kTreeNoMemory = 1,
    kTreeDuplicate = 2,
    kTreeNotFound = 3,
};

// Room of a CLitTree key: at most 7 characters and the terminator. Longer keys are
// cut to 7 characters in every operation, so they stay unique and findable.
constexpr int kLitKeySize = 8;

struct XLitNode;
struct XNumNode;

// Keys are short strings compared with Compare (case and one "-" per position ignored).
class CLitTree : public CBase {
public:
    CLitTree() : fRoot(nullptr) {}
    ~CLitTree() override;
    virtual int16_t Insert(const char* key, void* data);
    virtual int16_t Delete(const char* key);
    virtual int16_t Search(const char* key, void** data);

private:
    CLitTree(const CLitTree&) = delete;
    CLitTree& operator=(const CLitTree&) = delete;
    XLitNode* Find(const char* key) const;
    XLitNode* fRoot;
};

// Keys are ranges lo..hi of unsigned numbers; the lo values are unique and the ranges
// must not overlap for Search to be right.
class CNumTree : public CBase {
public:
    CNumTree() : fRoot(nullptr) {}
    ~CNumTree() override;
    virtual int16_t Insert(uint32_t lo, uint32_t hi, void* data);
    virtual int16_t Delete(uint32_t lo);
    virtual int16_t Search(uint32_t v, void** data);

private:
    CNumTree(const CNumTree&) = delete;
    CNumTree& operator=(const CNumTree&) = delete;
    XNumNode* fRoot;
};
