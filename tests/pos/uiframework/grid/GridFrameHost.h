/*
 * Gives a test a window with the frame over an in-memory table, plus doubles that stand in for the
 * clipboard, the message box and the data error handler. A test builds GridFrameHost, fills rows
 * with Add and calls Bind, which hands the table to the frame and goes to the first row. The
 * doubles sit behind process-wide hooks that are set in constructors and cleared in destructors,
 * so they must outlive the frame calls they are to catch, and two of one kind must not overlap.
 */
#pragma once
// A window holding the grid frame over a memory table of goods, for the search, filter and
// output tests: the table's fields are MED_ID (the key), NAME, NOTE and PRICE.
#include "uiframework/grid/GridExFrame.h"

#include "uiframework/grid/Clipboard.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QSet>

#include <exception>
#include <memory>

namespace kel::pos::test {

// The frame with its protected handlers in reach.
class TestGridFrame : public TfrGridEx {
public:
    using TfrGridEx::TfrGridEx;
    using TfrGridEx::actGridCopyExecute;
    using TfrGridEx::actPrintGridExecute;
    using TfrGridEx::actExportExcelExecute;
    using TfrGridEx::actColumnAutoWidthExecute;
    using TfrGridEx::actPaintGridExecute;
    using TfrGridEx::actMedFilterSaveExecute;
    using TfrGridEx::actMedFilterSelectExecute;
    using TfrGridEx::actSearchSetValueExecute;
    using TfrGridEx::actFilterOffExecute;
    using TfrGridEx::GridSearchPanelKeyPress;
    using TfrGridEx::UpdateActions;
};

// A clipboard of the test's own.
class TestClipboard : public IClipboard {
public:
    QString text;
    int writes = 0;
    QString Text() const override { return text; }
    void SetText(const QString& t) override
    {
        text = t;
        ++writes;
    }
};

// Questions answered by the test, each one recorded.
struct Questions {
    QStringList asked;
    QList<QMessageBox::StandardButton> defaults;   // the default button of each question
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    Questions()
    {
        // The hook captures this object's address, so it must not be copied or moved while
        // installed. The answer is read at each question, which lets a test change it between two
        // calls.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton defaultButton) {
            asked << text;
            defaults << defaultButton;
            return answer;
        });
    }
    ~Questions() { SetMessageBoxHook({}); }
};

struct GridFrameHost {
    std::unique_ptr<TfrmBase> form = std::make_unique<TfrmBase>();
    TMemTable* ds;
    TestGridFrame* fr;
    TestClipboard clipboard;

    GridFrameHost()
    {
        glAppKey = QStringLiteral("POS");
        form->setObjectName(QStringLiteral("frmGridTest"));
        form->setWindowTitle(QStringLiteral("Остатки товаров"));
        ds = new TMemTable(form.get());
        ds->SetName(QStringLiteral("mtGoods"));
        ds->AddField(QStringLiteral("MED_ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Код"));
        ds->AddField(QStringLiteral("NAME"), ftString, 60)->SetDisplayLabel(QStringLiteral("Название"));
        ds->AddField(QStringLiteral("NOTE"), ftString, 60)->SetDisplayLabel(QStringLiteral("Примечание"));
        ds->AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
        ds->FBN(u"PRICE")->SetDisplayFormat(QStringLiteral(",0.00"));
        ds->Open();
        fr = new TestGridFrame(form.get(), QStringLiteral("frGrid"));
        form->setCentralWidget(fr);
        SetClipboard(&clipboard);
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while the
    // clipboard still exists.
    ~GridFrameHost() { SetClipboard(nullptr); }

    void Add(int id, const QString& name, const QString& note = {}, double price = 0)
    {
        // A null note is stored as NULL, while an empty but non-null string is stored as a string.
        ds->AppendRecord({id, name, note.isNull() ? QVariant() : QVariant(note),
                          VarFromMoney(kel::Money::fromDouble(price))});
    }
    void Bind()
    {
        fr->SetKeyFields(QStringLiteral("MED_ID"));
        fr->SetDS(ds);
        ds->First();
    }
    TGridColumn* Column(const char* field) const { return fr->Grid->Columns().ColumnByField(QString::fromLatin1(field)); }
    // The MED_ID of every row the dataset shows.
    QSet<int> Ids() const
    {
        QSet<int> ids;
        // Walking moves the cursor, so the current row is marked first and returned to afterwards;
        // 0 stands for no mark on an empty table.
        const TBookmark bm = ds->IsEmpty() ? 0 : ds->GetBookmark();
        for (ds->First(); !ds->Eof(); ds->Next())
            ids.insert(ds->FBN(u"MED_ID")->AsInteger());
        if (bm && ds->BookmarkValid(bm))
            ds->GotoBookmark(bm);
        return ids;
    }
    // Adds to the selection already there and leaves the dataset on the last id. A missing id ends
    // this helper only, since ASSERT returns from the function it stands in.
    void Select(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            ASSERT_TRUE(ds->Locate(QStringLiteral("MED_ID"), id));
            fr->Grid->SelectedRows().Select(ds->GetBookmark(), true);
        }
    }
};

// Catches what the frame's guarded slots hand to the application's handler.
struct CaughtErrors {
    QStringList messages;
    CaughtErrors()
    {
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                // An exception_ptr can be read only by rethrowing it.
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                messages << ExceptionMessage(ex);
            }
        });
    }
    ~CaughtErrors() { SetDataErrorHandler({}); }
};

} // namespace kel::pos::test
