// Spreadsheet cell references of the A1 form: column letters and row digits turned into
// numbers counted from 1, and back.
#pragma once
#include <cstdint>

// Values read from a reference stop growing here, so a long run of letters or digits
// cannot overflow; every real column and row is far below it.
enum : int32_t { kRefSaturation = 0x10000000 };

// The largest column (XFD) and row of a worksheet.
enum : int32_t { kMaxSheetColumn = 16384, kMaxSheetRow = 1048576 };

// Letters, then digits; col and row are 0 when their part is missing. A '$' before the
// letters stops the reading at once.
void REF2colnrow(const char* ref, int32_t& col, int32_t& row);
// A cell, or a range "first:last"; a single cell gives the same corner twice.
void REF2range(const char* ref, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2);
// Column letters (none for a column of 0 or less) and the signed row; out holds at least
// 20 bytes.
void colnrow2REF(int32_t col, int32_t row, char* out);
short In(int32_t value, int32_t low, int32_t high);
