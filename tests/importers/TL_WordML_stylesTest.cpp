#include <gtest/gtest.h>

#include "TL_WordML_styles.h"

namespace {

TStyle* Style(const char* id, short type = kStyleParagraph, short isDefault = 0)
{
    auto* s = new TStyle(nullptr, 0);
    SetStyleString(s->fStyleId, id);
    s->fType = type;
    s->fDefault = isDefault;
    return s;
}

TEST(WordMLStyleHolders, IdsIgnoreCaseAndTheFirstWins)
{
    TStylesArray table;
    TStyle* a = Style("Heading1");
    EXPECT_EQ(table.AddStyle(a), 1);
    EXPECT_EQ(table.AddStyle(Style("Normal", kStyleParagraph, 1)), 1);
    TStyle* dup = Style("HEADING1");
    EXPECT_EQ(table.AddStyle(dup), 0);
    delete dup;
    EXPECT_EQ(table.GetStyle("heading1"), a);
    EXPECT_EQ(table.GetStyleIndx("heading1"), 1);
    EXPECT_EQ(table.GetStyleIndx("Normal"), 2);
    EXPECT_EQ(table.GetStyleIndx("Missing"), -1);
    EXPECT_EQ(table.GetStyle(nullptr), nullptr);
    EXPECT_EQ(table.GetStyleIndx(nullptr), -1);
}

TEST(WordMLStyleHolders, DefaultOfAType)
{
    TStylesArray table;
    table.AddStyle(Style("Plain", kStyleParagraph, 0));
    EXPECT_EQ(table.GetDefStyle(kStyleParagraph), nullptr);
    table.AddStyle(Style("Strong", kStyleCharacter, 1));
    table.AddStyle(Style("Normal", kStyleParagraph, 1));
    table.AddStyle(Style("Other", kStyleParagraph, 1));
    EXPECT_STREQ(table.GetDefStyle(kStyleParagraph), "Normal");
    EXPECT_STREQ(table.GetDefStyle(kStyleCharacter), "Strong");
    EXPECT_STREQ(table.fDocDefaults->fName, "docDefaults");
    EXPECT_EQ(table.fDocDefaults->fStyleId, nullptr);
}

TEST(WordMLStyleHolders, SubStyleListKeepsEight)
{
    TStyle table(nullptr, 0);
    const short conditions[] = {kCondWholeTable, kCondFirstRow, kCondLastRow, kCondFirstCol,
                                kCondLastCol, kCondBand1Horz, kCondBand2Horz, kCondBand1Vert,
                                kCondBand2Vert, kCondNeCell, kCondNwCell, kCondSeCell, kCondSwCell};
    for (short c : conditions) {
        auto* sub = new TStyle(nullptr, c);
        bool room = table.fSubStyles->fCount < kMaxStyleConditions;
        table.fSubStyles->AddStyle(sub);
        if (!room) delete sub; // not taken
    }
    EXPECT_EQ(table.fSubStyles->fCount, 8);
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(0)->fCondition, kCondWholeTable);
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(7)->fCondition, kCondBand1Vert);
    EXPECT_EQ(table.fSubStyles->GetStyleByIndx(8), nullptr);
    EXPECT_EQ(table.fSubStyles->GetStyleByAttr(kCondFirstRow)->fCondition, kCondFirstRow);
    EXPECT_EQ(table.fSubStyles->GetStyleByAttr(kCondSwCell), nullptr);
}

} // namespace
