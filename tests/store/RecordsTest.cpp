/*
 * Checks the record types' defaults and bit setters: directory rights shown as bracketed letter
 * groups, log screen flags, and the two IP item state bits.
 */
#include <gtest/gtest.h>

#include "store/Records.h"

using namespace bv;

TEST(DirItem, DefaultsAndRightsTexts) {
    CUserDirItem user;
    EXPECT_TRUE(user.HasRight(DIR_CHDIR));
    EXPECT_TRUE(user.HasGroupRight(DIR_CHDIR));
    EXPECT_FALSE(user.HasRight(DIR_DELETE));
    // Square groups show the item's own rights and angle groups show the group rights. A dot marks
    // a clear bit, as the all-set state at 0x7FF shows.
    EXPECT_EQ(user.GetRightsText(), "[.][...L][...wr.]<...L><...wr.>");

    CGroupDirItem group;
    EXPECT_EQ(group.State, 0x123u);
    EXPECT_EQ(group.GetRightsText(), "[.][...L][...wr.]");
    group.State = 0x7FF | DIR_DISABLED;
    EXPECT_EQ(group.GetRightsText(), "[P][IRML][xdawrk]");

    user.SetGroupRight(0, DIR_WRITE);
    user.SetRight(1, DIR_DELETE | DIR_LINK);
    EXPECT_EQ(user.GetRightsText(), "[.][...L][.d.wrk]<...L><....r.>");
    user.SetChmodAllowed(1);
    EXPECT_EQ(user.IsChmodAllowed(), 1);
}

TEST(LogConfig, DefaultsAndOnlyOneSets) {
    CLogConfig log;
    EXPECT_EQ(log.Flags, 0x01033033u);
    EXPECT_EQ(log.IsWrite, 0);
    EXPECT_TRUE(log.IsScreenFlag(LOG_COMMAND));
    // Only the value 1 sets the bit. A 2 clears it, and SetWrite(2) likewise leaves IsWrite at 0.
    log.SetScreenFlag(1, LOG_DOWNLOAD);
    EXPECT_TRUE(log.IsScreenFlag(LOG_DOWNLOAD));
    log.SetScreenFlag(2, LOG_DOWNLOAD);
    EXPECT_FALSE(log.IsScreenFlag(LOG_DOWNLOAD));
    log.SetWrite(2);
    EXPECT_EQ(log.IsWrite, 0);
}

TEST(IPItem, StateBits) {
    CIPItem item;
    EXPECT_EQ(item.IsAllow(), 0);
    EXPECT_EQ(item.IsDisabled(), 0);
    // Here any non-zero value sets the bit, so allow and disabled together give 5.
    item.SetAllow(7);
    item.SetDisabled(1);
    EXPECT_EQ(item.State, 5u);
    item.SetDisabled(0);
    EXPECT_EQ(item.State, 1u);
}
