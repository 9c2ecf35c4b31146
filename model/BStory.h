// Stories of the intermediate storage and the serialisers of their run records.
#pragma once
#include "BBase.h"
#include "BCommon.h"

class CStream;
struct XParamBlock;

class CStory : public CBase {
public:
    // Each writes the record into a new, empty element: its three header attributes, then
    // the fields whose change bit is set, in bit order. With a block, every colour written
    // goes into the block's colour table. Answers 0 or the failure's code.
    static short SetOneForm(CStream* element, XForm* form, XParamBlock* block);
    static short SetOneRule(CStream* element, XRule* rule, XParamBlock* block);
    static short SetOnePage(CStream* element, XPage* page, XParamBlock* block);
    // Appends the child name to parent and writes the cell into it.
    static short SetOneRow(CStream* parent, const char* name, XRow* cell, XParamBlock* block);

    // Each reads the element on top of what the record holds: an attribute or child that
    // is not stored leaves its fields as they were.
    static short GetOneForm(CStream* element, XForm* form);
    static short GetOneRule(CStream* element, XRule* rule);
    static short GetOnePage(CStream* element, XPage* page);
    static short GetOneRow(CStream* parent, const char* name, XRow* cell);
};
