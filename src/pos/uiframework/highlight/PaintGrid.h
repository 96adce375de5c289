#pragma once
// The row colouring of a data grid. Rules come from three places, tested in this order: the
// host's top rules, the database rules of the window class (PAINT_FORMS / PAINT_ITEMS) and the
// user's rules, kept in the window's settings store under the grid's key (the host supplies
// defaults). Per channel the first true rule that sets it wins.
//   grid->SetStorage(form->Storage());  grid->SetDataSet(qr);     // reads every rule
//   TColor font, back;  grid->CalcColors(font, back);            // for the current record
#include "PaintItem.h"

#include "foundation/db/DataSet.h"
#include "foundation/forms/FrmStorage.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace kel::pos {

class TPaintGrid;

using TPopulateItemsEvent = std::function<void(TPaintGrid& sender, TPaintItemList& items)>;
using TEventItemEvent = std::function<void(TPaintGrid& sender, const QString& itemID, bool& isTrue)>;
using TOnAddFieldItemEvent = std::function<void(TPaintGrid& sender, const QString& fieldName, bool& doAdd)>;
using TGetParamEvent = std::function<void(const QString& paramName, QVariant& value)>;

// The highlighting dialog as Customize runs it: edits items (the working copy) and shows the
// top rules, the catalogue and the database rules; true for OK, resetToDef asks for defaults.
class IPaintDlg {
public:
    virtual ~IPaintDlg() = default;
    virtual bool ExecDlg(TPaintItemList& items, const TPaintItemList& topItems, bool& resetToDef,
                         const TPaintItemList& allItemList, const TPaintItemList& globalItems) = 0;
};
using TPaintDlgFactory = std::function<std::unique_ptr<IPaintDlg>(TPaintGrid& owner)>;

class TPaintGrid : public QObject {
public:
    explicit TPaintGrid(QObject* owner = nullptr);
    ~TPaintGrid() override;

    // The program's start registers the dialog window; an empty function removes it.
    static void SetPaintDlgFactory(TPaintDlgFactory factory);
    // A supplier of catalogue rules for every grid of a window class PAINT_FORMS lists (the
    // marketing modules register at their creation).
    static void RegistryPopulateAllAgent(TPopulateItemsEvent handler);
    static void ClearPopulateAllAgents();

    TDataSet* DataSet() const { return FDataSet.data(); }
    // Stores the dataset and rereads every rule.
    void SetDataSet(TDataSet* dataSet);
    TFrmStorage* Storage() const { return FStorage.data(); }
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }
    const QList<QIcon>* Images() const { return FImages.get(); }
    int ImageCount() const { return FImages ? int(FImages->size()) : 0; }
    void SetImages(std::shared_ptr<const QList<QIcon>> images) { FImages = std::move(images); }

    void Read();
    void CalcColors(TColor& fontColor, TColor& backColor);
    const QList<int>& CalcImages();
    bool NeedImageColumn() const;
    bool Customize();
    // Whether PAINT_FORMS names the owning window's class for this program.
    bool HasGlobals();
    QVariant GetParamValue(const QString& paramName) const;
    // Only while the dialog runs: a copy of source set to its defaults, or a new empty formula
    // rule for a null source, added to the working copy.
    TPaintItem* CreateCustomItem(const TPaintItem* source);
    // Raises "Не указано свойство TPaintGrid.DataSet".
    TDataSet* CheckDS() const;
    // Raises when the formula cannot be stored ("Пустая формула!", "Ошибка в формуле:" ...).
    void CheckExpr(const QString& expr);
    // The formulas' reference callback: the current value of the rule the name refers to.
    QVariant ScriptGet(const QString& name);
    // Every rule a user rule can be made from; the caller owns it.
    std::unique_ptr<TPaintItemList> CreateAllItemList();
    // Replaces the stored user rules (none when reset).
    void Write(bool reset);

    // The grid's key in the store: owners up to the window, then the grid's own name.
    QString RegKey() const;
    // The owning window's class name (without namespace), as PAINT_FORMS names it.
    QString FormClassName() const;

    TPaintItemList& Items() { return FItems; }
    TPaintItemList& DefItems() { return FDefItems; }
    TPaintItemList& TopItems() { return FTopItems; }
    TPaintItemList& GlobalItems() { return FGlobalItems; }
    TPaintItemList* TmpItems() const { return FTmpItems.get(); }
    bool ExprChecking() const { return FExprChecking; }

    TPopulateItemsEvent OnPopulateTopItems;
    TPopulateItemsEvent OnPopulateDefItems;
    TPopulateItemsEvent OnPopulateAllItems;
    TEventItemEvent OnEventItem;
    TOnAddFieldItemEvent OnAddFieldItem;
    TGetParamEvent OnGetParam;

private:
    void ReadGlobals(const TPaintItemList& catalogue);
    void ReadUserItems(const TPaintItemList& catalogue);
    static bool SafeIsTrue(TPaintItem* item);

    TPaintItemList FItems, FDefItems, FTopItems, FGlobalItems;
    std::unique_ptr<TPaintItemList> FTmpItems;
    QPointer<TDataSet> FDataSet;
    QPointer<TFrmStorage> FStorage;
    std::shared_ptr<const QList<QIcon>> FImages;
    QList<int> FCalcImages;
    // Reference name (upper case) to the rule answering it; null when none does.
    QMap<QString, std::shared_ptr<TPaintItem>> FScriptRefs;
    bool FExprChecking = false;
};

} // namespace kel::pos
