/*
 * Gives print-form tests a fresh database file, an open connection and windows wired to a live
 * goods query, so the managers and dialogs run with nobody at the screen. SetUp opens the
 * connection under one owner object and reroutes message boxes into a list. A test then stores its
 * forms with StoreForm and calls NewWindow afterwards, because setting the folder there reads the
 * form list. TearDown takes the pieces apart in the reverse order. GoodsTemplate builds the report
 * XML to store, and IsqlRows reads the table back outside the application's connection.
 */
#pragma once
// An embedded database with the organisation's print-form level (2), PRINT_FORMS and a goods
// table; a list window as the report windows make it: a report, the report dataset "Отчет"
// over the goods query, a multi-select grid with its sort component, and its print manager.
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/printforms/PrintManager.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/report/ReportDataSet.h"

#include "Isql.h"
#include "ReportFixture.h"
#include "TestDatabase.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

// A window of its own key, so each test's hidden-forms setting is its own.
class TfrmGoodsList : public TfrmBase {
public:
    // Created without a parent, so the unique_ptr in Window is its sole owner.
    TfrmGoodsList(const QString& key) : TfrmBase(nullptr), FKey(key) {}
    QString FormKey() const override { return FKey; }

private:
    QString FKey;
};

class PrintFormsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        // First segment of REP_NAME: the form "Ценник" of the folder "Товары" is stored as
        // "POS\Товары\Ценник".
        glAppPrintRoot = QStringLiteral("POS");
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("22-print-forms"),
                                              QStringLiteral("22a-pos-printforms")});
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        params = new TglParams(owner.get());
        // The hook reads answer at the moment a box would open, so a test can change it halfway
        // through a dialog. It captures the fixture and has to be removed before the fixture goes.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return answer;
        });
    }
    // The order matters: the hook goes first because it points at this object, the windows go
    // before owner because their queries use its connection, and the database goes last because
    // the open connection holds its file.
    void TearDown() override
    {
        SetMessageBoxHook({});
        windows.clear();
        owner.reset();
        db.reset();
    }

    // The raw pointers are objects created with form as their parent; they are valid as long as
    // form lives and must not be deleted separately.
    struct Window {
        std::unique_ptr<TfrmGoodsList> form;
        TIBCQuery* qrGoods;
        TKelReport* report;
        TKelReportDataSet* psMain;
        TDBGridEh* grid;
        TSortGrid* sort;
        TPrintManager* pm;
        QMenu* menu;
    };

    // The returned reference stays valid when later windows are added: the vector may move its
    // unique_ptrs, but the Window they point to stays where it is.
    Window& NewWindow(const QString& key, const QString& folder)
    {
        auto w = std::make_unique<Window>();
        w->form = std::make_unique<TfrmGoodsList>(key);
        TfrmGoodsList* f = w->form.get();
        w->qrGoods = new TIBCQuery(f);
        w->qrGoods->setObjectName(QStringLiteral("qrGoods"));
        w->qrGoods->SetConnection(con->Connect);
        w->qrGoods->SetTransaction(con->trRead);
        w->qrGoods->SetSQL(QStringLiteral("select ID, NAME, QTTY, PRICE, PRICE_OLD from PF_GOODS order by ID"));
        w->qrGoods->Open();
        w->qrGoods->FBN(u"ID")->SetVisible(false);
        w->qrGoods->FBN(u"NAME")->SetDisplayLabel(QStringLiteral("Товар"));
        w->qrGoods->FBN(u"QTTY")->SetDisplayLabel(QStringLiteral("Кол-во|штук"));
        w->qrGoods->FBN(u"PRICE")->SetDisplayLabel(QStringLiteral("Цена"));
        // Deliberately the same label as PRICE. Templates can't use one label for two fields, so
        // this field is reached as "PRICE_OLD".
        w->qrGoods->FBN(u"PRICE_OLD")->SetDisplayLabel(QStringLiteral("Цена"));
        w->report = new TKelReport(f);
        w->psMain = new TKelReportDataSet(f);
        // Templates address the data by this name, both in DataSetName and in expressions such as
        // [Отчет."Товар"].
        w->psMain->SetUserName(QStringLiteral("Отчет"));
        w->psMain->SetDataSet(w->qrGoods);
        w->grid = new TDBGridEh(f);
        w->grid->SetDataSet(w->qrGoods);
        w->grid->SetMultiSelect(true);
        w->sort = new TSortGrid(f);
        w->sort->SetDataSet(w->qrGoods);
        w->menu = new QMenu(f);
        w->pm = new TPrintManager(f);
        w->pm->SetMenu(w->menu);
        w->pm->SetGrid(w->grid);
        w->pm->SetSort(w->sort);
        w->pm->SetMainDataSet(w->psMain);
        // Comes last because outside loading it builds the list and the menu at once, for which
        // the menu and the other parts must already be in place.
        w->pm->SetFolder(folder);
        windows.push_back(std::move(w));
        return *windows.back();
    }

    // A stored form written by another workstation; creator Null lets the database fill it.
    void StoreForm(const QString& name, const QByteArray& xml, const QString& sort = {},
                   const QVariant& creator = {}, int deleted = 0)
    {
        db->execute(QStringLiteral("insert into PRINT_FORMS (REP_NAME, REP_XML, SORT_FIELDS, CREATOR, DELETED, CHANGE_TIME) "
                                   "values (?, ?, ?, ?, ?, current_timestamp(0))"),
                    {name, xml, sort.isEmpty() ? fb::Value() : fb::Value(sort),
                     creator.isNull() ? fb::Value() : fb::Value(std::int16_t(creator.toInt())), deleted});
    }

    // What isql reads of the table, with our connection closed (the embedded engine holds the
    // file while it is attached).
    QStringList IsqlRows(const QString& select)
    {
        con->Connect->Close();
        QStringList rows = kel::test::isqlRows(db->path(), select);
        con->Connect->Open();
        return rows;
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    std::vector<std::unique_ptr<Window>> windows;
    QStringList messages;
    // What each message box returns unless a test sets something else.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// The goods band: name, price and old price of each row, and the report title with a variable.
inline QByteArray GoodsTemplate(const QString& title = QStringLiteral("[Период]"), const QString& aliases = {},
                                const QString& row = QStringLiteral("Строка [Отчет.\"Товар\"] [Отчет.\"Цена\"] "
                                                                    "[Отчет.\"PRICE_OLD\"]"))
{
    // A null aliases leaves the data page out, while an empty but non-null one still writes the
    // memo. Line breaks become character references because an XML reader turns raw breaks inside
    // an attribute into blanks. This is done after the HTML escaping, which would otherwise turn
    // the "&" of "&#13;" into "&amp;".
    const QString data = aliases.isNull()
                             ? QString()
                             : QStringLiteral("<TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\">\n")
                                   + QStringLiteral("<TfrxMemoView Name=\"Memo_DataSetsAliases\" Left=\"10\" Top=\"10\" "
                                                    "Width=\"160\" Height=\"16\" Text=\"%1\"/>\n")
                                         .arg(aliases.toHtmlEscaped()
                                                  .replace(QStringLiteral("\r"), QStringLiteral("&#13;"))
                                                  .replace(QStringLiteral("\n"), QStringLiteral("&#10;")))
                                   + QStringLiteral("</TfrxDataPage>\n");
    return Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 60,
                         QStringLiteral("<TfrxMemoView Name=\"mTitle\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"60\" "
                                        "Text=\"%1\"/>\n")
                             .arg(title.toHtmlEscaped()))
                        + Band(QStringLiteral("TfrxMasterData"), QStringLiteral("Master"), 20,
                               Memo(QStringLiteral("mRow"), row),
                               QStringLiteral("DataSetName=\"Отчет\"")),
                    {}, data);
}

} // namespace kel::pos::test
