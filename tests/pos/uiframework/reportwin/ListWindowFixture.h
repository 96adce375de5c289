#pragma once
// An embedded database with departments, posts, highlighting sets and department stock (RC_STOCK),
// the main connection, the logon parameters and the departments module, and questions answered
// by the test (each one recorded with its buttons and default).
#include "../../foundation/db/EmbeddedConnect.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/highlight/PaintGridDM.h"

#include "TestDatabase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kel::pos::test {

struct Question {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// The actions a tool bar or menu offers in order (a tool button stands for its default action).
inline QList<QAction*> Offered(QWidget* bar)
{
    QList<QAction*> out;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        auto* w = qobject_cast<QToolBar*>(bar) ? qobject_cast<QToolBar*>(bar)->widgetForAction(a) : nullptr;
        auto* b = qobject_cast<QToolButton*>(w);
        out << (b && b->defaultAction() ? b->defaultAction() : a);
    }
    return out;
}

class ListWindowFixture : public ::testing::Test {
protected:
    // Extra scripts after the common ones.
    virtual QStringList ExtraScripts() const { return {}; }

    void SetUp() override
    {
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        QStringList scripts{QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                            QStringLiteral("12-pos-logon"), QStringLiteral("15-pos-paint")};
        scripts << ExtraScripts() << QStringLiteral("24-pos-report-choice");
        db = kel::test::TestDatabase::create(scripts);
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        params = new TglParams(owner.get());
        deps = new TdmDeps(owner.get());
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
            asked.push_back({icon, text, buttons, defaultButton});
            if (onAsk)
                onAsk();
            if (answers.empty())
                return QMessageBox::Yes;
            const QMessageBox::StandardButton a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        // Windows that freed themselves on close go now, before the database.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete dmPaintGrid;   // made on first use over this test's connection
        owner.reset();
        db.reset();
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    TdmDeps* deps = nullptr;
    std::vector<Question> asked;
    std::deque<QMessageBox::StandardButton> answers;   // Yes once they run out
    std::function<void()> onAsk;                        // runs as each question is asked
};

} // namespace kel::pos::test
