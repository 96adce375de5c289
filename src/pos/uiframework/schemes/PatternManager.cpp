/*
 * Joins the scheme list, the PRINT_FORMS statements, the per-user hidden list and the menu.
 * BuildPatternList is the centre: it refills the rows, and the dialogs, SavePatternN and a changed
 * visibility all come back to it. Loading by name checks the row in that list before the document
 * is filled. A folder must be set before anything that reaches FullFolder, and the owner's
 * document, which is not deleted here, before a load or save by name.
 */
#include "PatternManager.h"

#include "PatternMenuDM.h"
#include "PatternSaveLoad.h"

#include "foundation/KelExcept.h"
#include "foundation/forms/FrmBase.h"
#include "uiframework/printforms/FullFolder.h"

#include <QDomDocument>
#include <QMenu>

namespace kel::pos {

namespace {

const QString kStoreKey = QStringLiteral("PatternListItem");
const QString kStoreValue = QStringLiteral("Invisible");

QString TrimFolder(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u'\\' || s[b] == u' '))
        ++b;
    while (e > b && (s[e - 1] == u'\\' || s[e - 1] == u' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace

TPatternManager::TPatternManager(QObject* owner) : QObject(owner)
{
    if (auto* form = qobject_cast<TfrmBase*>(owner)) {
        FStorage = form->Storage();
        // The listener is handed to the form and may be called after the manager is gone; the
        // guarded pointer is then null and the call does nothing.
        QPointer<TPatternManager> self(this);
        form->AddFormEventListener([self](TfrmBase*, TFormEventKind kind) {
            // The folder test keeps FullFolder from throwing while the form shows; the count test
            // keeps a list that is already filled.
            if (self && kind == feOnShow && !self->FFolder.isEmpty() && self->FPatternList.Count() == 0)
                self->BuildPatternList();
        });
    }
}

TPatternManager::~TPatternManager() = default;

void TPatternManager::SetFolder(const QString& folder) { FFolder = TrimFolder(folder); }

void TPatternManager::SetDlgInitDir(const QString& dir) { FDlgInitDir = TrimFolder(dir); }

TdmPatternMenu* TPatternManager::dm()
{
    // Created on first use; the manager is its QObject parent and so deletes it.
    if (!FDM)
        FDM = new TdmPatternMenu(this);
    return FDM;
}

QString TPatternManager::GetFullFolder(const QString& shortFolder) { return kel::pos::GetFullFolder(shortFolder); }

QString TPatternManager::RootFolder() { return kel::pos::RootFolder(); }

QString TPatternManager::FullFolder() const
{
    if (FFolder.isEmpty())
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TFileMenu.Folder")));
    return GetFullFolder(FFolder);
}

void TPatternManager::BuildPatternList()
{
    // The order matters: loading marks each row visible, so the hidden names are applied after it,
    // and before BuildMenu, which leaves hidden rows out.
    dm()->LoadPatternList(FullFolder(), FPatternList);
    if (FStorage)
        FPatternList.SetInvisibles(FStorage->ReadStrKey(kStoreKey, kStoreValue));
    BuildMenu(FMenu);
    if (OnAfterPatternList)
        OnAfterPatternList(*this);
}

void TPatternManager::BuildMenu(QMenu* parentMenu)
{
    QList<QPair<int, QString>> entries;
    // An entry carries the row's index in the whole list, not its place in the menu: with the
    // second of three rows hidden, the entries are 0 and 2. LoadPatternI needs that index.
    for (int i = 0; i < FPatternList.Count(); ++i)
        if (FPatternList.Items(i)->Visible)
            entries.append({i, FPatternList.Items(i)->PatternName});
    FMenuItems.Build(parentMenu, entries, this, [this](int i) {
        LoadPatternI(i);
        if (OnAfterLoadPattern)
            OnAfterLoadPattern(*this, i);
    });
}

bool TPatternManager::LoadPatternN(const QString& name)
{
    if (name.isEmpty())
        return false;
    if (FPatternList.Count() == 0)
        BuildPatternList();
    if (!FPattern)
        throw Exception(QStringLiteral("Ошибка загрузки шаблона : Хранилище не определено"));
    const TPatternDesc* d = FPatternList.Find(name);
    if (!d)
        throw Exception(QStringLiteral("Ошибка загрузки шаблона : Не найден шаблон ") + name);
    if (!d->Visible)
        throw Exception(QStringLiteral("Ошибка загрузки шаблона : Шаблон не активен : ") + name);
    dm()->LoadPattern(FullFolder() + name, *FPattern);
    // Reached only after the document was filled, so a failed load leaves the last name as it was.
    LastLoadPattern = name;
    return true;
}

bool TPatternManager::LoadPatternI(int index) { return LoadPatternN(FPatternList.Items(index)->PatternName); }

bool TPatternManager::LoadPattern()
{
    QString name = LastLoadPattern;
    const bool ok = TfrmPatternSaveLoad::Exec(this, FFolder, DlgDefExt, DlgFilter, FDlgInitDir, false, name);
    if (ok)
        LastLoadPattern = name;
    // Also after a cancel, because schemes may have been deleted in the dialog before it was
    // closed.
    BuildPatternList();
    return ok;
}

bool TPatternManager::SavePattern(const QString& name)
{
    if (!FPattern)
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TPatternManager.Pattern")));
    LastLoadPattern = name;
    QString saved = name;
    const bool ok = TfrmPatternSaveLoad::Exec(this, FFolder, DlgDefExt, DlgFilter, FDlgInitDir, true, saved);
    if (ok)
        LastLoadPattern = saved;
    BuildPatternList();
    return ok;
}

bool TPatternManager::SavePatternN(const QString& name, bool isVisible)
{
    if (!FPattern)
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TPatternManager.Pattern")));
    dm()->SavePattern(FullFolder() + name, *FPattern);
    // Saving without the dialog does not replace a name that is already remembered.
    if (LastLoadPattern.isEmpty())
        LastLoadPattern = name;
    // The list must be rebuilt first: SetPatternVisible looks the name up and does nothing for a
    // scheme that is not listed yet.
    BuildPatternList();
    SetPatternVisible(name, isVisible);
    return true;
}

void TPatternManager::SetPatternVisible(const QString& name, bool visible)
{
    if (!FStorage)
        return;
    TPatternDesc* d = FPatternList.Find(name);
    if (!d || d->Visible == visible)
        return;
    // The new list is collected from the rows, not from the stored string, so stored names without
    // a row drop out. The changed name is left out of the loop and added once below if it is to be
    // hidden.
    QStringList hidden;
    for (int i = 0; i < FPatternList.Count(); ++i) {
        const TPatternDesc* p = FPatternList.Items(i);
        if (!p->Visible && p->PatternName != name)
            hidden << p->PatternName;
    }
    if (!visible)
        hidden << name;
    FStorage->WriteStrKey(kStoreKey, kStoreValue, hidden.join(QLatin1Char(',')));
    // This frees the old rows, so d must not be used after it.
    BuildPatternList();
}

} // namespace kel::pos
