/*
 * Checks how queues with different tags share one table of delayed bonus operations. A row is
 * found by its pair of DocID and TID and belongs to the tag that wrote it: that tag may replace or
 * delete it, another tag may do neither. Each test writes through TBonusDelayQueue and compares
 * the table as text lines from QueueRows(), such as "5000000001/77 KEL op1 pos7".
 */
#include "DiscountDbFixture.h"

#include "loyalty/queue/BonusDelayQueue.h"
#include "foundation/KelExcept.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class BonusDelayQueueTest : public DiscountDbFixture {};

TEST_F(BonusDelayQueueTest, Put_WritesRegisterAndTag_DatabaseFillsTime_SecondPutReplacesOperation)
{
    TBonusDelayQueue kel(QStringLiteral("KEL"));
    kel.Put({.DocID = 5'000'000'001, .TID = 77, .Op = 1});
    EXPECT_EQ(QueueRows(), QStringList{QStringLiteral("5000000001/77 KEL op1 pos7")});
    // Same pair and same tag: the row is replaced, so op1 becomes op41 and the table still has one
    // line.
    kel.Put({.DocID = 5'000'000'001, .TID = 77, .Op = 41, .CardNum = QStringLiteral("7001")});
    EXPECT_EQ(QueueRows(), QStringList{QStringLiteral("5000000001/77 KEL op41 pos7")});
}

TEST_F(BonusDelayQueueTest, PairOfAnotherTag_Refused_NamingBoth_FirstRowStays)
{
    TBonusDelayQueue cloud(QStringLiteral("CloudLoyalty"));
    TBonusDelayQueue sail(QStringLiteral("SailPlay"));
    cloud.Put({.DocID = 5'000'000'002, .TID = 0, .Op = 40});
    try {
        sail.Put({.DocID = 5'000'000'002, .TID = 0, .Op = 42, .CardNum = QStringLiteral("123")});
        // FAIL() leaves the test at once, so the checks below run only after the expected
        // exception.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"SailPlay\""))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"CloudLoyalty\""))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("DOC_ID=5000000002, TID=0"))) << e.message().toStdString();
    }
    EXPECT_EQ(QueueRows(), QStringList{QStringLiteral("5000000002/0 CloudLoyalty op40 pos7")});
    // The write transaction is free again: the next write of the own tag goes through.
    sail.Put({.DocID = 5'000'000'003, .TID = 0, .Op = 40});
    EXPECT_EQ(QueueRows().size(), 2);
}

TEST_F(BonusDelayQueueTest, Delete_LeavesOtherTagsRows)
{
    TBonusDelayQueue kel(QStringLiteral("KEL"));
    TBonusDelayQueue ins(QStringLiteral("InSystems"));
    kel.Put({.DocID = 5'000'000'004, .TID = 0, .Op = 1});
    ins.Put({.DocID = 5'000'000'005, .TID = 11, .Op = 40, .BonSum = -30});
    ins.Put({.DocID = 5'000'000'005, .TID = 12, .Op = 40, .BonSum = 12});
    // The pair exists but belongs to the other tag, so nothing is deleted and no error is raised.
    ins.Delete(5'000'000'004, 0);   // KEL's pair: stays
    EXPECT_EQ(QueueRows().size(), 3);
    kel.DeleteBill(5'000'000'005);  // InSystems' bill: stays
    EXPECT_EQ(QueueRows().size(), 3);
    // Takes both rows of the bill, TID 11 and 12, in one call; the row of KEL then goes by its
    // exact pair.
    ins.DeleteBill(5'000'000'005);
    kel.Delete(5'000'000'004, 0);
    EXPECT_TRUE(QueueRows().isEmpty());
}

} // namespace
