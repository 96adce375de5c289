/*
 * Decides how the current record of a dataset is painted by testing lists of rules against it.
 * Read rebuilds the lists: host rules first, then a catalogue of possible rules, from which the
 * database rules and stored user rules are cloned by type and ID. CalcColors and CalcImages then
 * walk the top, database and user lists in that order for the record the dataset stands on.
 * Customize hands a working copy of the user rules to the registered dialog, and Write stores the
 * accepted result. Formula rules resolve their names through ScriptGet, which keeps what it has
 * looked up.
 */
#include "PaintGrid.h"

#include "ExprItem.h"
#include "Expression.h"
#include "PaintGridDM.h"

#include "foundation/MixFunc.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace kel::pos {

namespace {

TPaintDlgFactory& DlgFactory()
{
    // A function-local static is built on first use, so registering from another file's static
    // initialiser works whatever the initialisation order.
    static TPaintDlgFactory factory;
    return factory;
}

std::vector<TPopulateItemsEvent>& Agents()
{
    static std::vector<TPopulateItemsEvent> agents;
    return agents;
}

// Adds a clone of every rule whose type and ID the list does not hold yet.
void AddMissingClones(TPaintItemList& list, const TPaintItemList& from)
{
    // A rule already in the list wins over one with the same type and ID in from. Since the list
    // grows during the loop, duplicates inside from collapse to the first one too.
    for (int i = 0; i < from.Count(); ++i)
        if (!list.FindItem(from[i]->ItemType(), from[i]->ItemID()))
            list.Add(from[i]->CreateClone());
}

} // namespace

TPaintGrid::TPaintGrid(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("PaintGrid"));
}

TPaintGrid::~TPaintGrid() = default;

void TPaintGrid::SetPaintDlgFactory(TPaintDlgFactory factory) { DlgFactory() = std::move(factory); }

void TPaintGrid::RegistryPopulateAllAgent(TPopulateItemsEvent handler) { Agents().push_back(std::move(handler)); }

void TPaintGrid::ClearPopulateAllAgents() { Agents().clear(); }

void TPaintGrid::SetDataSet(TDataSet* dataSet)
{
    // Set the storage before the dataset: Read takes the user's rules from it and, without one,
    // leaves the host's defaults in place.
    FDataSet = dataSet;
    Read();
}

TDataSet* TPaintGrid::CheckDS() const
{
    if (!FDataSet)
        throw Exception(QStringLiteral("Не указано свойство TPaintGrid.DataSet"));
    return FDataSet.data();
}

QString TPaintGrid::RegKey() const { return CompSubKey(this, true); }

QString TPaintGrid::FormClassName() const
{
    // The walk starts at the owner and stops at the first form or top-level window. A grid with
    // neither above it gets an empty name, which HasGlobals turns into false.
    for (const QObject* o = parent(); o; o = o->parent()) {
        if (qobject_cast<const TfrmBase*>(o) || (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()))
            return ShortClassName(o);
    }
    return {};
}

bool TPaintGrid::HasGlobals()
{
    const QString cls = FormClassName();
    return !cls.isEmpty() && PaintGridDM()->HasForm(cls);
}

QVariant TPaintGrid::GetParamValue(const QString& paramName) const
{
    // Stays a null variant when there is no handler or the handler leaves the value alone.
    QVariant v;
    if (OnGetParam)
        OnGetParam(paramName, v);
    return v;
}

void TPaintGrid::Read()
{
    // Top and default rules must be filled before the catalogue is built, because
    // CreateAllItemList copies them into it; otherwise stored rules based on them would not be
    // found. A dataset is required, as CreateAllItemList raises without one.
    FTopItems.Clear();
    if (OnPopulateTopItems)
        OnPopulateTopItems(*this, FTopItems);
    FDefItems.Clear();
    if (OnPopulateDefItems)
        OnPopulateDefItems(*this, FDefItems);
    // The defaults are the starting point, and ReadUserItems replaces them only if the store has a
    // key for this grid.
    FItems.Assign(&FDefItems);
    const std::unique_ptr<TPaintItemList> catalogue = CreateAllItemList();
    ReadGlobals(*catalogue);
    ReadUserItems(*catalogue);
}

void TPaintGrid::ReadGlobals(const TPaintItemList& catalogue)
{
    FGlobalItems.Clear();
    if (!HasGlobals())
        return;
    TDataSet* ds = PaintGridDM()->GetItemsDS(FormClassName());
    const TField* fType = ds->FBN(u"ITYPE");
    const TField* fId = ds->FBN(u"ID");
    const TField* fOp = ds->FBN(u"OP");
    const TField* fVal = ds->FBN(u"VAL");
    const TField* fFont = ds->FBN(u"FONT_COLOR_IND");
    const TField* fBack = ds->FBN(u"BACK_COLOR_IND");
    const TField* fImage = ds->FBN(u"IMAGE_IND");
    // Rows are read by index, so the loop does not depend on the rules dataset's current record.
    for (int row = 0; row < ds->RecordCount(); ++row) {
        const QVariant type = ds->ValueAt(row, fType);
        // Formulas cannot be global.
        if (VarIsNull(type) || type.toInt() == itExpr)
            continue;
        const TPaintItem* found = catalogue.FindItem(type.toInt(), ds->ValueAt(row, fId).toString().trimmed());
        // A database rule whose field or host rule is not in this grid's catalogue is skipped.
        if (!found)
            continue;
        std::unique_ptr<TPaintItem> item = found->CreateClone();
        item->SetValues(ds->ValueAt(row, fOp).toString().trimmed(), ds->ValueAt(row, fVal).toString());
        const QVariant font = ds->ValueAt(row, fFont), back = ds->ValueAt(row, fBack), image = ds->ValueAt(row, fImage);
        // An index outside 0..ColorCount-1 is ignored, and the clone keeps the colour it came
        // with.
        if (!VarIsNull(font) && font.toInt() >= 0 && font.toInt() < ColorCount)
            item->SetFontColor(Colors(font.toInt()));
        if (!VarIsNull(back) && back.toInt() >= 0 && back.toInt() < ColorCount)
            item->SetBackColor(Colors(back.toInt()));
        if (!VarIsNull(image))
            item->SetImageIndex(image.toInt());
        FGlobalItems.Add(std::move(item));
    }
}

void TPaintGrid::ReadUserItems(const TPaintItemList& catalogue)
{
    TFrmStorage* st = FStorage.data();
    const QString key = RegKey();
    if (!st || key.isEmpty() || !st->SubKeyExists(key))
        return;
    // From here the stored list replaces the defaults completely. A key with no entries therefore
    // means the user wants no rules, which differs from a missing key.
    FItems.Clear();
    QStringList names;
    st->ReadKeyList(key, names);
    // Entry names are the positions Write gave them, and position decides which rule wins. Plain
    // text order would put "10" before "2".
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return SortStringsLikeInt(a, b) < 0; });
    for (const QString& name : names) {
        try {
            st->SetSubKey(key + u'\\' + name);
            const qint64 type = st->ReadInt(QStringLiteral("Type"), -1);
            const QString id = st->ReadStr(QStringLiteral("ID"));
            std::unique_ptr<TPaintItem> item;
            if (type == itExpr) {
                item = std::make_unique<TExprItem>(this);
            } else if (const TPaintItem* found = catalogue.FindItem(int(type), id)) {
                item = found->CreateClone();
            } else {
                continue;   // the field or rule is gone: the entry is dropped
            }
            item->ReadItem(*st);
            FItems.Add(std::move(item));
        } catch (const std::exception&) {
            // a broken entry is dropped; the others are read
        }
    }
}

void TPaintGrid::Write(bool reset)
{
    TFrmStorage* st = FStorage.data();
    const QString key = RegKey();
    if (!st || key.isEmpty())
        return;
    // The old entries go first, since a shorter list would not overwrite them all: with five rules
    // stored and three now, entries 3 and 4 would come back at the next read. On reset the missing
    // key makes Read fall back to the defaults.
    st->DeleteSubKey(key);
    if (reset)
        return;
    st->WriteGroupMark(key);
    for (int i = 0; i < FItems.Count(); ++i) {
        st->SetSubKey(key + u'\\' + QString::number(i));
        FItems[i]->WriteItem(*st);
    }
}

bool TPaintGrid::SafeIsTrue(TPaintItem* item)
{
    // A rule that throws counts as not matching, so the rules after it still get their turn.
    try {
        return item->IsTrue();
    } catch (...) {
        return false;   // painting never fails on a rule
    }
}

void TPaintGrid::CalcColors(TColor& fontColor, TColor& backColor)
{
    fontColor = clWindowText;
    backColor = clWindow;
    const TDataSet* ds = FDataSet.data();
    if (!ds || !ds->Active() || ds->CurrentRow() < 0 || ds->CurrentRow() >= ds->RecordCount())
        return;
    // A channel still holding its window default counts as unset. If the first true rule sets only
    // the background and the second sets both, the row gets the first one's background and the
    // second one's font. The colour is compared before SafeIsTrue so that rules with nothing to
    // add are not evaluated.
    for (const TPaintItemList* list : {&FTopItems, &FGlobalItems, &FItems}) {
        for (int i = 0; i < list->Count(); ++i) {
            TPaintItem* item = list->Items(i);
            if (fontColor == clWindowText && item->FontColor() != clWindowText && SafeIsTrue(item))
                fontColor = item->FontColor();
            if (backColor == clWindow && item->BackColor() != clWindow && SafeIsTrue(item))
                backColor = item->BackColor();
            if (fontColor != clWindowText && backColor != clWindow)
                return;
        }
    }
}

// Unlike colours, images accumulate: each true rule adds its index once, in rule order. The
// returned reference is to a member that the next call overwrites.
const QList<int>& TPaintGrid::CalcImages()
{
    FCalcImages.clear();
    const TDataSet* ds = FDataSet.data();
    if (!ds || !ds->Active() || ds->CurrentRow() < 0 || ds->CurrentRow() >= ds->RecordCount() || !FImages)
        return FCalcImages;
    const int count = ImageCount();
    for (const TPaintItemList* list : {&FTopItems, &FGlobalItems, &FItems})
        for (int i = 0; i < list->Count(); ++i) {
            TPaintItem* item = list->Items(i);
            const int img = item->ImageIndex();
            if (img >= 0 && img < count && !FCalcImages.contains(img) && SafeIsTrue(item))
                FCalcImages.append(img);
        }
    return FCalcImages;
}

// Looks at the rules' settings, not at whether they are true, so the answer does not change from
// record to record.
bool TPaintGrid::NeedImageColumn() const
{
    if (!FImages)
        return false;
    for (const TPaintItemList* list : {&FTopItems, &FGlobalItems, &FItems})
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->ImageIndex() >= 0)
                return true;
    return false;
}

std::unique_ptr<TPaintItemList> TPaintGrid::CreateAllItemList()
{
    TDataSet* ds = CheckDS();
    auto list = std::make_unique<TPaintItemList>();
    QStringList labels;
    // Visible fields go first, so when a hidden field shares a label with a visible one, the
    // visible one gets it.
    for (const bool visiblePass : {true, false}) {
        for (TField* f : ds->FieldList()) {
            if (f->Visible() != visiblePass)
                continue;
            const QString label = f->DisplayLabel();
            if (labels.contains(label, Qt::CaseInsensitive))
                continue;
            // A hidden field whose label is just its field name has no caption of its own to show
            // the user.
            if (!visiblePass && label == f->FieldName())
                continue;
            bool doAdd = true;
            if (OnAddFieldItem)
                OnAddFieldItem(*this, f->FieldName(), doAdd);
            if (!doAdd)
                continue;
            // The label is taken only once the host has accepted the field, so a refused field
            // leaves it free for a later one.
            labels.append(label);
            list->Add(std::make_unique<TFieldItem>(this, label, f->FieldName()));
        }
    }
    if (OnPopulateAllItems)
        OnPopulateAllItems(*this, *list);
    if (!Agents().empty() && HasGlobals()) {
        for (const TPopulateItemsEvent& agent : Agents()) {
            TPaintItemList tmp;
            agent(*this, tmp);
            AddMissingClones(*list, tmp);
        }
    }
    AddMissingClones(*list, FTopItems);
    AddMissingClones(*list, FDefItems);
    return list;
}

TPaintItem* TPaintGrid::CreateCustomItem(const TPaintItem* source)
{
    if (!FTmpItems)
        throw Exception(QStringLiteral("Операция TPaintGrid.CreateCustomItem доступна только в режиме настройки."));
    std::unique_ptr<TPaintItem> item;
    if (source) {
        item = source->CreateClone();
        item->SetDefValues();
    } else {
        item = std::make_unique<TExprItem>(this);
    }
    // The working copy owns the new rule; the caller gets a plain pointer that is valid while the
    // rule stays in that list.
    return FTmpItems->Add(std::move(item));
}

bool TPaintGrid::Customize()
{
    if (!DlgFactory())
        throw Exception(QStringLiteral("Окно настройки подсветки не зарегистрировано"));
    // Declared before the dialog and so destroyed after it: the working copy outlives the dialog
    // on every way out, including an exception.
    struct Cleanup {
        TPaintGrid& g;
        ~Cleanup()
        {
            g.FTmpItems.reset();
            g.FExprChecking = false;
        }
    } cleanup{*this};
    std::unique_ptr<IPaintDlg> dlg = DlgFactory()(*this);
    const std::unique_ptr<TPaintItemList> catalogue = CreateAllItemList();
    FTmpItems = std::make_unique<TPaintItemList>();
    FTmpItems->Assign(&FItems);
    bool reset = false;
    if (!dlg->ExecDlg(*FTmpItems, FTopItems, reset, *catalogue, FGlobalItems))
        return false;
    FItems.Assign(reset ? &FDefItems : FTmpItems.get());
    // Rules equal to the defaults are not stored. The grid then keeps following the host's
    // defaults if those change later.
    Write(reset || FItems.Equal(FDefItems));
    return true;
}

QVariant TPaintGrid::ScriptGet(const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString key = name.toUpper();
    auto it = FScriptRefs.find(key);
    if (it == FScriptRefs.end()) {
        std::unique_ptr<TPaintItemList> catalogue = CreateAllItemList();
        int type = itField;
        QString rest = name;
        // A name with a property or event prefix is looked up among rules of that type by the rest
        // of the name; any other name is taken as a field caption.
        const QString prop = PaintItemPrefix(itProp) + u'.', event = PaintItemPrefix(itEvent) + u'.';
        if (name.startsWith(prop, Qt::CaseInsensitive)) {
            type = itProp;
            rest = name.mid(prop.size());
        } else if (name.startsWith(event, Qt::CaseInsensitive)) {
            type = itEvent;
            rest = name.mid(event.size());
        }
        std::shared_ptr<TPaintItem> found;
        for (int i = 0; i < catalogue->Count(); ++i) {
            TPaintItem* item = catalogue->Items(i);
            if (item->ItemType() == type && item->GetCaption().compare(rest, Qt::CaseInsensitive) == 0) {
                // Extract takes the rule out of the temporary catalogue, which is destroyed at the
                // end of this block.
                found = catalogue->Extract(i);
                break;
            }
        }
        // A miss is stored as null too, so an unknown name does not rebuild the catalogue for
        // every painted row.
        it = FScriptRefs.insert(key, found);
    }
    if (TPaintItem* item = it.value().get())
        return item->GetCurrentValue();
    // An unknown name is an error only while a formula is being checked; during painting it reads
    // as null.
    if (FExprChecking)
        throw Exception(QStringLiteral("Поле <%1> не найдено").arg(name));
    return {};
}

void TPaintGrid::CheckExpr(const QString& expr)
{
    struct Checking {
        bool& flag;
        explicit Checking(bool& f) : flag(f) { flag = true; }
        ~Checking() { flag = false; }
    } checking(FExprChecking);
    if (expr.trimmed().isEmpty())
        throw Exception(QStringLiteral("Пустая формула!"));
    const QString head = QStringLiteral("Ошибка в формуле:\r\n");
    QVariant result;
    try {
        const std::unique_ptr<Expression> e = Expression::Compile(expr);
        // The formula is really evaluated, against the values the rules give now, so a fault that
        // depends on the data shows only if the current record triggers it.
        result = e->Evaluate([this](const QString& name) { return ScriptGet(name); });
    } catch (const Exception& e) {
        throw Exception(head + e.message());
    } catch (const std::exception& e) {
        throw Exception(head + QString::fromLocal8Bit(e.what()));
    }
    // Null is accepted, since a formula over empty fields may have no result for this record.
    if (!VarIsNull(result) && result.metaType().id() != QMetaType::Bool)
        throw Exception(head + QStringLiteral("Не правильный результат %1. Ожидается True или False.").arg(VarToStr(result)));
}

} // namespace kel::pos
