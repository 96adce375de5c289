#include "FrmBase.h"

#include "MixFuncWin.h"
#include "foundation/AppGlobals.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

bool glScaleDPI = false;
bool glSaveFormProfileRight = false;
int ATaskID = 0;

void SetSaveFormProfileRight(bool right)
{
    glSaveFormProfileRight = right;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<TfrmBase*>(w))
            f->actSaveFormProfile->setEnabled(right);
}

void ApplyScaleDPIAtStart(bool scaleDPI)
{
    if (!scaleDPI)
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    else
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
}

int RestoredPosition(qint64 stored, int windowSize, int screenSize)
{
    if (stored < 0 || stored + windowSize > screenSize)
        return std::max(0, (screenSize - windowSize) / 2);
    return int(stored);
}

// ---------------------------------------------------------------- TfrmBase

TfrmBase::TfrmBase(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    if (ATaskID > 0 && FTaskID == 0)
        FTaskID = ATaskID;
    actSaveFormProfile = new QAction(QStringLiteral("Сохранить в БД"), this);
    actSaveFormProfile->setObjectName(QStringLiteral("actSaveFormProfile"));
    actSaveFormProfile->setToolTip(QStringLiteral("Сохранить настройки формы в БД"));
    actSaveFormProfile->setStatusTip(actSaveFormProfile->toolTip());
    actSaveFormProfile->setProperty("ImageIndex", 23);
    actSaveFormProfile->setEnabled(glSaveFormProfileRight);
    connect(actSaveFormProfile, &QAction::triggered, this, [this] {
        actSaveFormProfile->setEnabled(glSaveFormProfileRight);
        if (glSaveFormProfileRight)
            Storage()->SaveProfileDlg();
    });
    FormActs.append(actSaveFormProfile);
    addAction(actSaveFormProfile);
}

TfrmBase::~TfrmBase() = default;

TFrmStorage* TfrmBase::Storage()
{
    if (!FStorage)
        FStorage = new TFrmStorage(this);
    FStorage->SetFormKey(FormKey());
    return FStorage;
}

QString ShortClassName(const QObject* o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    const int ns = name.lastIndexOf(QLatin1String("::"));
    return ns >= 0 ? name.mid(ns + 2) : name;
}

QString TfrmBase::FormKey() const
{
    return ShortClassName(this);
}

void TfrmBase::AddFormEventListener(TFormEventListener listener)
{
    if (!FListeners)
        FListeners = std::make_unique<std::vector<TFormEventListener>>();
    FListeners->push_back(std::move(listener));
}

void TfrmBase::SetMMItem(QObject* item, int image)
{
    FMMItem = item;
    if (FMMImage < 0)
        FMMImage = image;
}

bool TfrmBase::FontScaled() const { return FDevelopFontHeight != glFontHeight && !FNotScale; }

void TfrmBase::EnsureCreated()
{
    if (FCreated)
        return;
    FCreated = true;
    Loaded();
    FormCreate();
}

void TfrmBase::Loaded()
{
    const int px = font().pixelSize();
    FDevelopFontHeight = px > 0 ? px : qRound(font().pointSizeF() * 96 / 72);
}

void TfrmBase::FormCreate()
{
    FMMImage = -1;
    if (FontScaled())
        ScaleBy(glFontHeight, FDevelopFontHeight);
    const QScreen* s = screen();
    if ((glScaleDPI && s && s->logicalDotsPerInch() > 96) || FontScaled())
        FixGridTitleFonts();
}

void TfrmBase::ScaleBy(int m, int d)
{
    auto scaled = [m, d](int v) { return v * m / d; };
    QFont f = font();
    f.setPixelSize(m);
    setFont(f);
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->testAttribute(Qt::WA_SetFont) && w->font().pixelSize() > 0) {
            QFont wf = w->font();
            wf.setPixelSize(std::max(1, scaled(wf.pixelSize())));
            w->setFont(wf);
        }
        QWidget* p = w->parentWidget();
        if (p && !p->layout() && !w->isWindow())
            w->setGeometry(scaled(w->x()), scaled(w->y()), scaled(w->width()), scaled(w->height()));
    }
    // A dialog its code gave no size takes the size of its content when it shows; scaling the
    // toolkit's default size would make a two-field dialog 689x516.
    if (testAttribute(Qt::WA_Resized) || FBorderStyle != bsDialog)
        resize(scaled(width()), scaled(height()));
}

void TfrmBase::FixGridTitleFonts()
{
    for (QTableView* g : findChildren<QTableView*>()) {
        g->horizontalHeader()->setFont(g->font());
        g->verticalHeader()->setFont(g->font());
    }
}

void TfrmBase::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (e->spontaneous())
        return;
    EnsureCreated();
    actSaveFormProfile->setEnabled(glSaveFormProfileRight);
    FormShow();
}

bool TfrmBase::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        actSaveFormProfile->setEnabled(glSaveFormProfileRight);
    if ((e->type() == QEvent::Move || e->type() == QEvent::WindowActivate) && FPendingPos && isVisible()
        && windowState() == Qt::WindowNoState) {
        const QPoint wanted = *FPendingPos;
        if (frameGeometry().topLeft() == wanted) {
            FPendingPos.reset();   // framed where it was stored
        } else if (geometry().topLeft() == wanted && frameGeometry().topLeft() != wanted) {
            // The client area stands where the frame was to be.
            FPendingPos.reset();
            move(wanted);
        } else if (e->type() == QEvent::WindowActivate) {
            FPendingPos.reset();   // moved by someone else since
        }
    }
    return QMainWindow::event(e);
}

void TfrmBase::closeEvent(QCloseEvent* e)
{
    FormClose();
    QMainWindow::closeEvent(e);
}

void TfrmBase::GiveWindowKeysPrecedence()
{
    QList<QKeySequence> own;
    const QList<QAction*> windowActs = actions();
    for (const QAction* a : windowActs)
        own += a->shortcuts();
    if (own.isEmpty())
        return;
    for (const QWidget* w : findChildren<QWidget*>()) {
        for (QAction* a : w->actions()) {
            if (windowActs.contains(a) || a->shortcuts().isEmpty())
                continue;
            QList<QKeySequence> keep;
            for (const QKeySequence& k : a->shortcuts())
                if (!own.contains(k))
                    keep << k;
            if (keep.size() != a->shortcuts().size())
                a->setShortcuts(keep);
        }
    }
}

void TfrmBase::FormShow()
{
    // A key of the window and of a part inside it (a grid's search keys) would be ambiguous
    // and run neither: the window's own action keeps it.
    GiveWindowKeysPrecedence();
    if (!FNotRestore && !IsDocked())
        RestorePlacement();
    if (FListeners)
        for (const auto& l : *FListeners)
            l(this, feOnShow);
}

void TfrmBase::FormClose()
{
    FPendingPos.reset();
    SavePlacement();
    if (FListeners)
        for (const auto& l : *FListeners)
            l(this, feOnClose);
}

void TfrmBase::SavePlacement()
{
    if (isMinimized())
        return;
    TFrmStorage* st = Storage();
    const QString size = QStringLiteral("Size");
    if (!IsDocked()) {
        const int state = isMaximized() ? wsMaximized : wsNormal;
        st->WriteIntKey(size, QStringLiteral("State"), state);
        if (state == wsNormal) {
            st->WriteIntKey(size, QStringLiteral("Top"), y());
            st->WriteIntKey(size, QStringLiteral("Left"), x());
            st->WriteIntKey(size, QStringLiteral("Height"), height());
            st->WriteIntKey(size, QStringLiteral("Width"), width());
        }
    }
    SaveControls();
}

void TfrmBase::RestorePlacement()
{
    TFrmStorage* st = Storage();
    const QString size = QStringLiteral("Size");
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin)
        resize(int(st->ReadIntKey(size, QStringLiteral("Width"), width())),
               int(st->ReadIntKey(size, QStringLiteral("Height"), height())));
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize scr = s ? s->size() : QSize(0, 0);
    const int top = RestoredPosition(st->ReadIntKey(size, QStringLiteral("Top"), -1), height(), scr.height());
    const int left = RestoredPosition(st->ReadIntKey(size, QStringLiteral("Left"), -1), width(), scr.width());
    move(left, top);
    // The stored place is the frame's. A window manager frames the window only after it is
    // shown, and the first move then places the client area there: the frame stands above it,
    // and the next start would open a frame's height higher. The first move that reports
    // another frame place than asked for puts the frame where it was stored.
    FPendingPos = QPoint(left, top);
    const qint64 state = st->ReadIntKey(size, QStringLiteral("State"), -1);
    if (state == wsMaximized)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else if (state == wsNormal)
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    else if (state == wsMinimized)
        setWindowState(windowState() | Qt::WindowMinimized);
    RestoreControls();
}

namespace {
template <class F> void ForEachDropDown(TfrmBase* form, F f)
{
    for (QWidget* w : form->findChildren<QWidget*>())
        if (auto* dd = dynamic_cast<IDropDownSized*>(w))
            f(w, dd->DropDownParams());
}
} // namespace

void TfrmBase::SaveControls()
{
    TFrmStorage* st = Storage();
    ForEachDropDown(this, [st](QWidget* w, TDropDownParams& p) {
        const QString key = QStringLiteral("Size\\") + w->objectName();
        if (!p.FormClass.isEmpty() && p.SaveFormSize && p.Height > 0 && p.Width > 0) {
            st->WriteIntKey(key, QStringLiteral("DropDownHeight"), p.Height);
            st->WriteIntKey(key, QStringLiteral("DropDownWidth"), p.Width);
        } else {
            st->DeleteSubKey(key);
        }
    });
}

void TfrmBase::RestoreControls()
{
    TFrmStorage* st = Storage();
    ForEachDropDown(this, [st](QWidget* w, TDropDownParams& p) {
        if (p.FormClass.isEmpty() || !p.SaveFormSize || p.Height != -1 || p.Width != -1)
            return;
        const QString key = QStringLiteral("Size\\") + w->objectName();
        p.Width = int(st->ReadIntKey(key, QStringLiteral("DropDownWidth"), -1));
        p.Height = int(st->ReadIntKey(key, QStringLiteral("DropDownHeight"), -1));
    });
}

bool IsSystemStyle()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !app->styleSheet().isEmpty())
        return false;
    // The program never sets a style: the one in force when first asked is the desktop's.
    static const QString systemStyle = QApplication::style()->name();
    return QApplication::style()->name().compare(systemStyle, Qt::CaseInsensitive) == 0;
}

void FixPageControlWhite(QTabWidget* pageControl)
{
    if (!pageControl || !IsSystemStyle())
        return;
    const QColor back = pageControl->window()->palette().color(QPalette::Window);
    const QColor text = pageControl->palette().color(QPalette::WindowText);
    pageControl->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { background: %1; color: %2; }")
                                             .arg(back.name(), text.name()));
}

// ---------------------------------------------------------------- TfrmAnketa

TfrmAnketa::TfrmAnketa(QWidget* owner) : TfrmBase(owner)
{
    SetBorderStyle(bsDialog);
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    CPanel = new QWidget(central);
    CPanel->setObjectName(QStringLiteral("CPanel"));
    BPanel = new QWidget(central);
    BPanel->setObjectName(QStringLiteral("BPanel"));
    v->addWidget(CPanel, 1);
    v->addWidget(BPanel, 0);
    auto* h = new QHBoxLayout(BPanel);
    h->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Ok"), BPanel);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), BPanel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    h->addWidget(btnOk);
    h->addWidget(btnCancel);
    setCentralWidget(central);

    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    actOkShortCut = new QAction(this);
    actOkShortCut->setObjectName(QStringLiteral("actOkShortCut"));
    actOkShortCut->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actOkShortCut->setShortcutContext(Qt::WindowShortcut);
    addAction(actOkShortCut);
    connect(actOkShortCut, &QAction::triggered, this, [this] {
        if (btnOk->isEnabled())
            btnOk->click();
    });
    btnOk->installEventFilter(this);
}

bool TfrmAnketa::eventFilter(QObject* o, QEvent* e)
{
    if (o == btnOk && e->type() == QEvent::EnabledChange)
        actOkShortCut->setEnabled(btnOk->isEnabled());
    return TfrmBase::eventFilter(o, e);
}

void TfrmAnketa::OkClick() { SetModalResult(mrOk); }

void TfrmAnketa::SetModalResult(int r) { FModal.SetResult(this, r); }

int TfrmAnketa::ShowModal() { return FModal.Run(this); }

void TfrmAnketa::closeEvent(QCloseEvent* e)
{
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

// ---------------------------------------------------------------- modal loop

int TModalLoop::Run(QWidget* window)
{
    FResult = mrNone;
    // A window that frees itself on closing (WA_DeleteOnClose) may be gone, and this loop with it,
    // by the time the loop returns, if anything delivered its deferred delete meanwhile: the result
    // is kept here in Run's own frame, and the window is touched again only while it lives.
    int result = mrNone;
    FRunResult = &result;
    const QPointer<QWidget> alive(window);
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FLoop = &loop;
    window->show();
    window->raise();
    window->activateWindow();
    // A window closed while it was being shown (its show handler, or an event processed there)
    // has already ended: a loop started now would wait for a close that has come and gone.
    if (alive && window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return result;
    FLoop = nullptr;
    FRunResult = nullptr;
    window->setWindowModality(Qt::NonModal);
    return FResult;
}

TModalLoop::~TModalLoop()
{
    // Freed while its loop runs: the loop ends with the result the window had.
    if (FLoop)
        FLoop->exit(0);
}

void TModalLoop::Keep(int r)
{
    FResult = r;
    if (FRunResult)
        *FRunResult = r;
}

void TModalLoop::SetResult(QWidget* window, int r)
{
    Keep(r);
    if (r != mrNone && FLoop)
        window->close();
}

void TModalLoop::Closed(const QCloseEvent* e)
{
    if (!e->isAccepted())
        return;
    if (FResult == mrNone)
        Keep(mrCancel);
    if (FLoop)
        FLoop->exit(0);
}

bool TfrmAnketa::IsLastField(QWidget* field) const
{
    if (!field || !CPanel->isAncestorOf(field) || qobject_cast<QAbstractButton*>(field))
        return false;
    // The next stop of Tab: a field of the panel after it means this one is not the last.
    for (QWidget* w = field->nextInFocusChain(); w && w != field; w = w->nextInFocusChain()) {
        if (w->window() != this || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
            || w->focusProxy())
            continue;
        if (w->isAncestorOf(field) || field->isAncestorOf(w))
            continue;
        return !CPanel->isAncestorOf(w);
    }
    return true;
}

void TfrmAnketa::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        SetModalResult(mrCancel);
        if (!FModal.Running())
            close();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* focus = focusWidget();
        // Enter presses the focused button, as Space does: Отмена cancels, Ok confirms, any
        // other button does its own work. The dialog is no QDialog, so a button other than the
        // default one leaves Enter to its window.
        if (qobject_cast<QPushButton*>(focus) || qobject_cast<QToolButton*>(focus)) {
            e->accept();
            auto* button = static_cast<QAbstractButton*>(focus);
            if (button->isEnabled() && button->isVisible())
                button->click();
            return;
        }
        // Enter that the last or only field left unused confirms the dialog, as Ok would.
        if (IsLastField(focus)) {
            e->accept();
            if (btnOk->isEnabled() && btnOk->isVisible())
                btnOk->click();
            return;
        }
    }
    TfrmBase::keyPressEvent(e);
}

// ---------------------------------------------------------------- menu registry

void OwnByApplication(QWidget* window)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !window)
        return;
    // Deleted while the application is still whole: once the loop has ended, before the
    // application object goes (a widget cannot be a child of the application object itself).
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [w = QPointer<QWidget>(window)] { delete w.data(); });
}

TMMItem::TMMItem(const QString& category, const QString& caption, int taskId, int imageIndex)
    : Category(category), Caption(caption), TaskID(taskId), ImageIndex(imageIndex)
{
}

TMMItemForm::TMMItemForm(const QString& category, const QString& caption, int taskId, int imageIndex,
                         Factory create, Finder find)
    : TMMItem(category, caption, taskId, imageIndex), FCreate(std::move(create)), FFind(std::move(find))
{
}

void TMMItemForm::OnClick(QObject* sender)
{
    TfrmBase* form = FFind();
    if (!form) {
        struct Reset {
            ~Reset() { ATaskID = 0; }
        } reset;
        ATaskID = TaskID;
        form = FCreate();
        OwnByApplication(form);
        form->EnsureCreated();
    }
    Q_UNUSED(sender);
    form->SetMMItem(this, ImageIndex);
    ShowRestore(form);
}

TMMItem* TMMItemList::FindByTaskID(int taskId) const
{
    for (const auto& i : FItems)
        if (i->TaskID == taskId)
            return i.get();
    return nullptr;
}

TMMItemList& GetMMItems()
{
    static TMMItemList list;
    return list;
}

void RegistryMMItem(TMMItem* item) { GetMMItems().Add(item); }

} // namespace kel::pos
