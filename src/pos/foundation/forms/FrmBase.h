#pragma once
// The base of every KelPos window (TfrmBase), the OK/Cancel dialog base (TfrmAnketa) and the
// main-menu task registry. A window keeps its placement per screen in its settings store,
// is scaled to the workstation font height, tells its listeners when it shows and closes,
// and offers the action that saves its settings profile into the database.
//   auto* w = CreateForm<TfrmGoods>();  w->show();      // created, scaled, placement restored
//   RegistryMMForm<TfrmStock>("Запасы аптек сети", "Запасы", 118, 8);
#include "FrmStorage.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace kel::pos {

extern bool glScaleDPI;              // windows scale with the screen DPI (read at start only)
extern bool glSaveFormProfileRight;  // the user may save form profiles (full right on task 200)
// Sets the right and the profile action of every open window with it (the logon calls it).
void SetSaveFormProfileRight(bool right);
extern int ATaskID;                  // task of the window being created from a menu command

// Qt fixes high-DPI scaling when the application object is made: call before it. A change of
// the setting made later takes effect at the next start.
void ApplyScaleDPIAtStart(bool scaleDPI);

// The class name of an object without its namespace ("TfrmStock").
QString ShortClassName(const QObject* o);

enum TFormEventKind { feOnShow = 0, feOnClose = 1 };
class TfrmBase;
using TFormEventListener = std::function<void(TfrmBase* sender, TFormEventKind kind)>;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TWindowStateValue { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A control whose drop-down list window remembers its size (lookup combos, edits with a
// drop-down button).
struct TDropDownParams {
    QString FormClass;   // empty: no drop-down window
    bool SaveFormSize = false;
    int Height = -1;
    int Width = -1;
};
class IDropDownSized {
public:
    virtual ~IDropDownSized() = default;
    virtual TDropDownParams& DropDownParams() = 0;
};

// The position a restored window gets on one axis: a stored value off the screen (negative,
// or reaching past its end) centres the window, never above or left of 0.
int RestoredPosition(qint64 stored, int windowSize, int screenSize);

class TfrmBase : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* owner = nullptr);
    ~TfrmBase() override;

    // Storage with FormKey set on every call (the profile applied once while connected).
    TFrmStorage* Storage();
    TFrmStorage* GetStorage() { return Storage(); }
    virtual QString FormKey() const;
    virtual QString GetPrintTitle() const { return windowTitle(); }
    virtual void SaveControls();
    virtual void RestoreControls();
    // Docked into a dock site: placement is neither saved nor restored.
    virtual bool IsDocked() const { return false; }

    void AddFormEventListener(TFormEventListener listener);
    int TaskID() const { return FTaskID; }
    QObject* MMItem() const { return FMMItem; }
    int MMImage() const { return FMMImage; }
    void SetMMItem(QObject* item, int image);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style) { FBorderStyle = style; }
    int DevelopFontHeight() const { return FDevelopFontHeight; }
    bool FontScaled() const;

    // Runs the creation handler once (creators call it; the first show does otherwise).
    void EnsureCreated();
    // Takes from the actions of the window's parts (grid frames, panels) every key that an
    // action of the window itself holds, so that no key of the window is ambiguous. The show
    // does it; a window that adds parts later calls it again.
    void GiveWindowKeysPrecedence();

    QList<QAction*> FormActs;
    QAction* actSaveFormProfile;

protected:
    // Loaded: the designed font height is taken before creation.
    virtual void Loaded();
    virtual void FormCreate();
    virtual void FormShow();
    virtual void FormClose();
    void SavePlacement();
    void RestorePlacement();

    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    bool FNotScale = false;
    bool FNotRestore = false;
    int FTaskID = 0;

private:
    void ScaleBy(int m, int d);
    void FixGridTitleFonts();

    int FDevelopFontHeight = 13;
    TFormBorderStyle FBorderStyle = bsSizeable;
    QPointer<TFrmStorage> FStorage;
    std::unique_ptr<std::vector<TFormEventListener>> FListeners;
    QPointer<QObject> FMMItem;
    int FMMImage = -1;
    bool FCreated = false;
    // The frame place the restore asked for, until the framed window stands there.
    std::optional<QPoint> FPendingPos;
};

// Creates a window the way a form is made: constructed, then its creation handler run.
template <class T, class... A> T* CreateForm(A&&... args)
{
    T* f = new T(std::forward<A>(args)...);
    f->EnsureCreated();
    return f;
}

// Under the system style only: the tab captions in the window's colour and the control's font
// colour. Another style (or an application style sheet) draws its tabs itself.
void FixPageControlWhite(QTabWidget* pageControl);
// No application style sheet, and the style in force is the desktop's (the one the application
// started with).
bool IsSystemStyle();

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The modal loop of a window that closes with a modal result (TfrmAnketa, the choice windows).
class TModalLoop {
public:
    TModalLoop() = default;
    ~TModalLoop();
    TModalLoop(const TModalLoop&) = delete;
    TModalLoop& operator=(const TModalLoop&) = delete;
    // The result reset, the window shown application-modal until it closes; the result.
    int Run(QWidget* window);
    bool Running() const { return !FLoop.isNull(); }
    int Result() const { return FResult; }
    // Any result but mrNone closes the window while the loop runs.
    void SetResult(QWidget* window, int r);
    // From the window's close event: an accepted close without a result is a Cancel.
    void Closed(const QCloseEvent* e);

private:
    void Keep(int r);

    int FResult = mrNone;
    int* FRunResult = nullptr;   // Run's own copy, which outlives a window freed in its loop
    QPointer<class QEventLoop> FLoop;
};

class TfrmAnketa : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmAnketa(QWidget* owner = nullptr);

    // Shows the window modally; the modal result it closed with.
    int ShowModal();
    bool Exec() { return ShowModal() == mrOk; }
    int ModalResult() const { return FModal.Result(); }
    // Any result but mrNone closes a modal window.
    void SetModalResult(int r);

    QWidget* CPanel;
    QWidget* BPanel;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QAction* actOkShortCut;

protected:
    // OK pressed: sets the modal result; an error raised here keeps the dialog open.
    virtual void OkClick();
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // The field is the last one of the client panel that Tab reaches (or the only one).
    bool IsLastField(QWidget* field) const;

private:
    TModalLoop FModal;
};

// ---- main-menu task registry

class TMMItem : public QObject {
public:
    TMMItem(const QString& category, const QString& caption, int taskId, int imageIndex);
    QString Category;
    QString Caption;
    int TaskID;
    int ImageIndex;
    virtual void OnClick(QObject* sender) = 0;
};

class TMMItemForm : public TMMItem {
public:
    using Factory = std::function<TfrmBase*()>;
    using Finder = std::function<TfrmBase*()>;
    TMMItemForm(const QString& category, const QString& caption, int taskId, int imageIndex,
                Factory create, Finder find);
    // The window of this command already made, or null.
    TfrmBase* ExistingForm() const { return FFind(); }
    void OnClick(QObject* sender) override;

private:
    Factory FCreate;
    Finder FFind;
};

// The application owns the window: it is destroyed when the application quits (a window made
// from a menu command is owned so; closing only hides it).
void OwnByApplication(QWidget* window);

class TMMItemList {
public:
    int Count() const { return int(FItems.size()); }
    TMMItem* Items(int i) const { return FItems[size_t(i)].get(); }
    void Add(TMMItem* item) { FItems.emplace_back(item); }
    TMMItem* FindByTaskID(int taskId) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TMMItem>> FItems;
};

TMMItemList& GetMMItems();
void RegistryMMItem(TMMItem* item);   // the registry owns it from now on

// The first top-level window of class T (or derived), or null.
template <class T> T* FindFormOfClass()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<T*>(w))
            return f;
    return nullptr;
}

template <class T>
TMMItemForm* RegistryMMForm(const QString& caption, const QString& category, int taskId, int imageIndex)
{
    auto* item = new TMMItemForm(category, caption, taskId, imageIndex,
                                 [] { return static_cast<TfrmBase*>(new T(nullptr)); },
                                 [] { return static_cast<TfrmBase*>(FindFormOfClass<T>()); });
    RegistryMMItem(item);
    return item;
}

} // namespace kel::pos
