#include <gtest/gtest.h>

#include "BPicture.h"
#include "TL_WordML_lists.h"

namespace {

TListDef* Def(long id, long nsid = 0)
{
    auto* d = new TListDef;
    d->fDef.listDefId = (int32_t)id;
    d->fDef.listId = (int32_t)nsid;
    return d;
}

TListOvr* Ovr(long num, long def)
{
    auto* o = new TListOvr;
    o->fOvr.listIlfo = (int32_t)num;
    o->fOvr.listIlst = (int32_t)def;
    return o;
}

TEST(WordMLListHolders, FirstOfADuplicateKeyIsKept)
{
    TListDefsArray lists;
    TListDef* first = Def(3, 0x1234);
    EXPECT_EQ(lists.AddListDef(first), 1);
    TListDef* second = Def(3, 0x9999);
    EXPECT_EQ(lists.AddListDef(second), 0);
    delete second;
    // A definition without an identifier is taken like any other.
    EXPECT_EQ(lists.AddListDef(Def(4)), 1);
    EXPECT_EQ(lists.GetListDef(3), first);

    TListOvr* ovr = Ovr(1, 3);
    EXPECT_EQ(lists.AddListOvr(ovr), 1);
    TListOvr* again = Ovr(1, 4);
    EXPECT_EQ(lists.AddListOvr(again), 0);
    delete again;
    EXPECT_EQ(lists.GetListOvr(1), ovr);
}

TEST(WordMLListHolders, InstanceLeadsToItsDefinition)
{
    TListDefsArray lists;
    TListDef* def = Def(0xFFFFFFF0L);
    lists.AddListDef(def);
    lists.AddListOvr(Ovr(1, 0xFFFFFFF0L));
    lists.AddListOvr(Ovr(2, 77));
    EXPECT_EQ(lists.GetOverridedListDef(1), def);
    // Numbers compare as unsigned 32-bit values.
    EXPECT_EQ(lists.GetListDef(-16), def);
    EXPECT_EQ(lists.GetOverridedListDef(2), nullptr);
    EXPECT_EQ(lists.GetOverridedListDef(9), nullptr);
}

TEST(WordMLListHolders, PictureBulletsOwnTheirPictures)
{
    TListDefsArray lists;
    auto* pic = new TListPic;
    pic->fBulletId = 5;
    pic->fPicture = new CPicture;
    EXPECT_EQ(lists.AddListPic(pic), 1);
    auto* dup = new TListPic;
    dup->fBulletId = 5;
    dup->fPicture = new CPicture;
    EXPECT_EQ(lists.AddListPic(dup), 0);
    delete dup; // the leak checker sees the picture released with the holder
    EXPECT_EQ(lists.GetListPic(5), pic);
    EXPECT_EQ(lists.GetListPic(6), nullptr);
}

} // namespace
