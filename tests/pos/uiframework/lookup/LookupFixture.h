#pragma once
// A document table whose DEP_NAME is a lookup field over a department list (ID, NAME,
// CATEGORY), a data source over the documents and a shown host window for the editors; the
// data error handler records the messages.
#include "uiframework/lookup/DBLookupComboboxEh.h"
#include "uiframework/lookup/DropDownLookup.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

// Typed text as key presses (QTest sends Latin-1 only).
inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

struct LookupFixture : ::testing::Test {
    TMemTable deps;
    TMemTable docs;
    std::unique_ptr<QWidget> host;
    TDataSource* dsDocs = nullptr;
    QStringList errors;

    void SetUp() override
    {
        RegisterLookupForms();
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Exception& x) {
                errors << x.message();
            } catch (const std::exception& x) {
                errors << QString::fromUtf8(x.what());
            }
        });
        deps.AddField(QStringLiteral("ID"), ftInteger);
        deps.AddField(QStringLiteral("NAME"), ftString, 40)->SetDisplayLabel(QStringLiteral("Отдел"));
        deps.AddField(QStringLiteral("CATEGORY"), ftString, 20)->SetDisplayLabel(QStringLiteral("Группа"));
        deps.Open();
        const char* rows[][2] = {{"Рецептурный", "Аптека"},
                                 {"Ручная продажа", "Аптека"},
                                 {"Склад", "Склады"},
                                 {"Оптика", "Аптека"}};
        for (int i = 0; i < 4; ++i)
            deps.AppendRecord({i + 1, QString::fromUtf8(rows[i][0]), QString::fromUtf8(rows[i][1])});
        deps.First();
        docs.AddField(QStringLiteral("DOC_ID"), ftInteger);
        docs.AddField(QStringLiteral("DEP_ID"), ftInteger);
        docs.AddLookupField(QStringLiteral("DEP_NAME"), ftString, 40, &deps, QStringLiteral("ID"), QStringLiteral("NAME"),
                            QStringLiteral("DEP_ID"));
        docs.Open();
        docs.AppendRecord({10, 3});
        docs.AppendRecord({11, 1});
        docs.First();
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        new QVBoxLayout(host.get());
        dsDocs = new TDataSource(host.get());
        dsDocs->SetDataSet(&docs);
    }

    void TearDown() override { SetDataErrorHandler({}); }

    // A lookup combo on DEP_NAME naming the drop-down lookup list.
    TDBLookupComboboxEh* MakeCombo()
    {
        auto* cb = new TDBLookupComboboxEh(host.get());
        host->layout()->addWidget(cb);
        cb->SetDataSource(dsDocs);
        cb->SetDataField(QStringLiteral("DEP_NAME"));
        cb->DropDownParams().FormClass = QStringLiteral("TfrmDropDownLookup");
        host->show();
        return cb;
    }

    // A lookup combo whose list shows listFields grouped by CATEGORY.
    TDBLookupComboboxEh* MakeGroupedCombo(const QString& listFields, bool searchOnShow)
    {
        TDBLookupComboboxEh* cb = MakeCombo();
        cb->DropDownBox().ListFieldNames = listFields;
        cb->OnOpenDropDownForm = [searchOnShow](TCustomDropDownFormEh* form) {
            auto* f = static_cast<TfrmDropDownLookup*>(form);
            f->SetCategoryField(QStringLiteral("CATEGORY"));
            f->SetSearchOnShow(searchOnShow);
        };
        return cb;
    }

    // What of the documents cannot be changed: the lookup field, its key field, the table.
    enum TDocsLock { NothingLocked, LookupFieldLocked, KeyFieldLocked, DocsLocked };
    void LockDocs(TDocsLock lock)
    {
        docs.FBN(u"DEP_NAME")->SetReadOnly(lock == LookupFieldLocked);
        docs.FBN(u"DEP_ID")->SetReadOnly(lock == KeyFieldLocked);
        docs.SetReadOnly(lock == DocsLocked);
    }

    static TfrmDropDownLookup* Open(TDBLookupComboboxEh* cb)
    {
        cb->DropDown();
        return qobject_cast<TfrmDropDownLookup*>(cb->DropDownForm());
    }

    static void Key(TfrmDropDownLookup* f, Qt::Key key)
    {
        QWidget* target = f->Grouped() ? static_cast<QWidget*>(f->GroupView()) : f->Grid->View();
        QTest::keyClick(target, key);
    }

    // The list's rows as the grid shows them: the NAME of each.
    static QStringList Names(TfrmDropDownLookup* f)
    {
        QStringList out;
        for (int row = 0; row < f->tbLookup->RecordCount(); ++row)
            out << f->tbLookup->DisplayTextAt(row, f->tbLookup->FBN(u"NAME"));
        return out;
    }
};

} // namespace kel::pos::test
