/*
 * Shows the stored description of one goods item in a modal window. ShowInfo creates the window,
 * has LoadInfo fill it and then runs the modal loop. LoadInfo closes its query before returning,
 * so no dataset stays open while the text is being read.
 */
#include "MedInfo.h"

#include "RtfReader.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTextEdit>

#include <memory>

namespace kel::pos {

QString NoMedInfoText() { return QStringLiteral("Нет описания"); }

TfrmMedInfo::TfrmMedInfo(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmMedInfo"));
    setWindowTitle(QStringLiteral("Описание товара"));
    resize(560, 420);

    MedInfo = new QTextEdit(this);
    MedInfo->setObjectName(QStringLiteral("MedInfo"));
    MedInfo->setReadOnly(true);
    MedInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(MedInfo);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    FNamePanel = new QLabel(StatusBar);
    FNamePanel->setObjectName(QStringLiteral("StatusBarPanel0"));
    StatusBar->addWidget(FNamePanel, 1);
    setStatusBar(StatusBar);

    actClose = new QAction(QStringLiteral("Закрыть"), this);
    actClose->setObjectName(QStringLiteral("actClose"));
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    addAction(actClose);
    connect(actClose, &QAction::triggered, this, [this] {
        // Within ShowModal the result is handed to the running loop; a window shown without the
        // loop is closed directly.
        FModal.SetResult(this, mrOk);
        if (!FModal.Running())
            close();
    });

    qrMedInfo = new TIBCQueryEx(this);
    qrMedInfo->setObjectName(QStringLiteral("qrMedInfo"));
    // The outer join keeps the goods row when MEDINFO has none, so the name still appears above
    // the substitute text.
    qrMedInfo->SetSQL(QStringList{QStringLiteral("select md.MED_NAME, mi.INFO"),
                                  QStringLiteral("from medicine md"),
                                  QStringLiteral("  left outer join MEDINFO mi on mi.MED_ID=md.MED_ID"),
                                  QStringLiteral("where md.MED_ID=:med_id")});
    if (dmConnect) {
        qrMedInfo->SetConnection(dmConnect->Connect);
        qrMedInfo->SetTransaction(dmConnect->trRead);
    }
}

TfrmMedInfo::~TfrmMedInfo() = default;

QString TfrmMedInfo::StatusText() const { return FNamePanel->text(); }

void TfrmMedInfo::LoadInfo(qint64 medId)
{
    // Closing first lets the same window be loaded again for other goods. An unknown id gives an
    // empty name and the substitute text.
    qrMedInfo->Close();
    qrMedInfo->OpenWP({medId});
    const bool found = !qrMedInfo->IsEmpty();
    FNamePanel->setText(found ? qrMedInfo->FBN(u"MED_NAME")->AsString() : QString());
    TField* info = qrMedInfo->FBN(u"INFO");
    if (found && !info->IsNull())
        ReadRichOrPlain(info->AsBytes(), MedInfo->document());
    else
        MedInfo->setPlainText(NoMedInfoText());
    qrMedInfo->Close();
    // Puts the cursor at the top, so a long description is shown from its beginning.
    MedInfo->moveCursor(QTextCursor::Start);
}

int TfrmMedInfo::ShowModal() { return FModal.Run(this); }

void TfrmMedInfo::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first, so the modal loop receives it with the decision
    // already made.
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

void TfrmMedInfo::ShowInfo(qint64 medId, QWidget* owner)
{
    std::unique_ptr<TfrmMedInfo> f(CreateForm<TfrmMedInfo>(owner));
    // The unique_ptr owns the window; deletion on close would free it a second time, and while
    // ShowModal still uses its members.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    f->LoadInfo(medId);
    f->ShowModal();
}

} // namespace kel::pos
