// Parameter values the holder takes from its window's data: a field of the current row, else a
// parameter of the window's query, else Null; on a real embedded database.
#include "DbFixture.h"
#include "DockingFixture.h"

#include "foundation/db/DataSource.h"

namespace kel::pos::test {
namespace {

class MasterParamsTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/docking-params.reg"));
        master = query<TIBCQuery>(QStringLiteral("qrMaster"),
                                  QStringLiteral("select cast(:MED_ID as integer) as MED_ID, 'Аспирин' as MED_NAME,\n"
                                                 "cast(null as integer) as PRODUCER_ID\n"
                                                 "from RDB$DATABASE where :MED_ID > 0 and :DEP_ID is not null"));
        source = new TDataSource(owner.get());
        source->SetDataSet(master);
        window = std::make_unique<QWidget>();
        holder = new TDockingHolder(window.get());
        holder->SetMasterSource(source);
    }
    void TearDown() override
    {
        window.reset();
        DbFixture::TearDown();
    }

    void OpenWith(int medId)
    {
        master->Close();
        master->ParamByName(u"MED_ID")->SetAsInteger(medId);
        master->ParamByName(u"DEP_ID")->SetAsInteger(3);
        master->Open();
    }

    TIBCQuery* master = nullptr;
    TDataSource* source = nullptr;
    std::unique_ptr<QWidget> window;
    TDockingHolder* holder = nullptr;
};

TEST_F(MasterParamsTest, GetParamValueDef_FieldsOnlyWithACurrentRowQueryParametersAlways)
{
    struct Case {
        int medId;   // 0: the query selects nothing
        const char* name;
        QVariant expected;
    };
    const Case cases[] = {
        {0, "MED_NAME", QVariant()},            // a field, no current row: Null
        {0, "MED_ID", QVariant()},              // a field named like a parameter: the field wins
        {0, "DEP_ID", QVariant(3)},             // no such field: the query's parameter
        {0, "dep_id", QVariant(3)},
        {0, "NOTHING", QVariant()},
        {17, "MED_ID", QVariant(17)},
        {17, "med_name", QVariant(QStringLiteral("Аспирин"))},
        {17, "PRODUCER_ID", QVariant()},        // a Null field stays Null
        {17, "DEP_ID", QVariant(3)},
        {17, "NOTHING", QVariant()},
    };
    for (const Case& c : cases) {
        OpenWith(c.medId);
        ASSERT_EQ(master->IsEmpty(), c.medId == 0);
        const QVariant v = holder->GetParamValueDef(QString::fromLatin1(c.name));
        SCOPED_TRACE(std::string(c.name) + " with MED_ID " + std::to_string(c.medId));
        EXPECT_EQ(v.isNull(), c.expected.isNull());
        if (!c.expected.isNull()) {
            EXPECT_EQ(v.toString(), c.expected.toString());
        }
    }
    // A closed dataset has no current row either; no source gives Null.
    master->Close();
    EXPECT_TRUE(holder->GetParamValueDef(QStringLiteral("MED_NAME")).isNull());
    EXPECT_EQ(holder->GetParamValueDef(QStringLiteral("DEP_ID")).toInt(), 3);
    holder->SetMasterSource(nullptr);
    EXPECT_TRUE(holder->GetParamValueDef(QStringLiteral("DEP_ID")).isNull());
}

TEST_F(MasterParamsTest, GetParamValue_TheHandlerReplacesTheDefaultLookup)
{
    OpenWith(17);
    EXPECT_EQ(holder->GetParamValue(nullptr, QStringLiteral("MED_ID")).toInt(), 17);
    holder->OnGetParam = [](TdfBase*, const QString& name, QVariant& value) {
        if (name == QStringLiteral("DEP_ID"))
            value = 99;
    };
    EXPECT_EQ(holder->GetParamValue(nullptr, QStringLiteral("DEP_ID")).toInt(), 99);
    EXPECT_TRUE(holder->GetParamValue(nullptr, QStringLiteral("MED_ID")).isNull());
}

} // namespace
} // namespace kel::pos::test
