#pragma once
// A card dialog for the record-edit tests: in CPanel a name edit, a hint label, optionally a
// city edit (a control "added later"), a phone edit and the group box gbExtra with the
// discount and issue-date edits. Every test has its own settings file.
#include "uiframework/anketa/AnketaDb.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include "foundation/AppGlobals.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

#include <ostream>

inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(u", ").toStdString(); }

namespace kel::pos::test {

struct TCardOptions {
    bool withCity = false;
    bool discountActive = false;   // the discount edit is the designed active control
};

class TfrmCard : public TfrmAnketaDb {
    Q_OBJECT
public:
    using Options = TCardOptions;
    explicit TfrmCard(Options o = {}) : TfrmAnketaDb(nullptr)
    {
        setObjectName(QStringLiteral("frmCard"));
        auto* v = new QVBoxLayout(CPanel);
        edName = Edit<TDBEditEh>(CPanel, "edName", "NAME");
        edName->ControlLabel()->SetCaption(QStringLiteral("Фамилия"));
        edName->ControlLabel()->SetVisible(true);
        v->addWidget(edName);
        lblHint = new QLabel(QStringLiteral("Телефон с кодом города"), CPanel);
        v->addWidget(lblHint);
        if (o.withCity) {
            edCity = new QLineEdit(CPanel);
            edCity->setObjectName(QStringLiteral("edCity"));
            v->addWidget(edCity);
        }
        edPhone = Edit<TDBEditEh>(CPanel, "edPhone", "PHONE");
        v->addWidget(edPhone);
        gbExtra = new QGroupBox(QStringLiteral("Дополнительно"), CPanel);
        gbExtra->setObjectName(QStringLiteral("gbExtra"));
        auto* g = new QVBoxLayout(gbExtra);
        edDiscount = Edit<TDBNumberEditEh>(gbExtra, "edDiscount", "DISCOUNT");
        deIssued = Edit<TDBDateTimeEditEh>(gbExtra, "deIssued", "ISSUED");
        g->addWidget(edDiscount);
        g->addWidget(deIssued);
        v->addWidget(gbExtra);
        if (o.discountActive)
            edDiscount->setFocus();
    }
    QString FormKey() const override { return QStringLiteral("frmCard"); }
    TField* GridField() const { return FGridField; }
    void SetInsertControl(QWidget* w) { FInsertControl = w; }
    void SetInsertAction(QAction* a) { FInsertAction = a; }
    using TfrmAnketaDb::ReadTabCustom;
    using TfrmAnketaDb::TabOrderClick;
    using TfrmAnketaDb::UpdateCtrls;

    TDBEditEh* edName;
    QLabel* lblHint;
    QLineEdit* edCity = nullptr;
    TDBEditEh* edPhone;
    QGroupBox* gbExtra;
    TDBNumberEditEh* edDiscount;
    TDBDateTimeEditEh* deIssued;

private:
    template <class T> T* Edit(QWidget* parent, const char* name, const char* field)
    {
        auto* e = new T(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        return e;
    }
};

// Object names of widgets, for readable comparisons.
inline QStringList Names(const std::vector<QWidget*>& widgets)
{
    QStringList r;
    for (const QWidget* w : widgets)
        r << (w ? w->objectName() : QStringLiteral("<null>"));
    return r;
}
inline QStringList Names(const TTabContainer& c)
{
    QStringList r;
    for (const TTabState& s : c.Items)
        r << (s.Control ? s.Control->objectName() : QStringLiteral("<null>"));
    return r;
}

// Each test its own settings file, and a store of the card's key to look into it.
class AnketaSettings {
public:
    AnketaSettings()
    {
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/anketa-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
        FStore = std::make_unique<TFrmStorage>();
    }
    TFrmStorage& Store()
    {
        FStore->SetFormKey(QStringLiteral("frmCard"));
        return *FStore;
    }

private:
    std::unique_ptr<TFrmStorage> FStore;
};

} // namespace kel::pos::test
