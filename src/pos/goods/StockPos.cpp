/*
 * Shows the stock of a department in a grid and lets the cashier pick a row by browsing, by bar
 * code or by synonyms of a name. The search state sits in FDepID, FSynFindStr, FFindBarCode and
 * FFindIID; opening qrMain fires PrepareMain, which turns that state into macros and parameters,
 * so code here sets the fields first and reopens the query afterwards. The picked row is read
 * through FSourceDS: normally qrMain, but qrByIID after AltChoice, until the next FormShow or
 * FindBarCode points it back. UpdateLabels belongs after the reopening, because PrepareMain
 * decides FUseDepList. Dictionaries, services and windows of other modules may be absent, so their
 * pointers and procedures are tested before use.
 */
#include "StockPos.h"

#include "MedInfo.h"
#include "ProAptDM.h"
#include "SynFindDlg.h"

#include "clock/Clock.h"
#include "foundation/CodeFunc.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/MoneyFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/scanner/DmScanner.h"
#include "sale/PosDM.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/filter/CustomFilter.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace kel::pos {

namespace {

// Sorts by the aliases md and i of MainSQL, so renaming an alias there breaks this order too. Rows
// of one name come with the oldest delivery first.
const QString kDefOrder = QStringLiteral("md.med_name, i.part_closedate");
// The longest maker barcode the goods and parties hold (VBARCODE, IVBARCODE).
constexpr int kMaxVBarLength = 13;
// Images of the shared list: the checked mark of a menu item, marked parties, marks not of a
// medicine.
constexpr int kCheckedImage = 10;
constexpr int kHasTagsImage = 67;
constexpr int kNoMedTagImage = 79;
constexpr TColor kErrorBack = 0xDFDFFF;      // $00BBGGRR: RGB 255, 223, 223
constexpr TColor kInfoBack = TColor(0xFF000018);   // clInfoBk
constexpr TColor kGrayText = TColor(0xFF000011);   // clGrayText

// The score and marking procedures are read per row of the result, in the select list: given
// in the FROM list with arguments from another table, the optimizer may call them before that
// table has a row ("no current record for fetch operation"), and would call them for every stock
// row of the department rather than for the rows a lookup keeps.
QStringList MainSQL()
{
    // PrepareMain fills &XFROM, &XWHERE, &XORDER and &DEPS before each opening; an added table
    // must therefore bring its own leading comma and an added condition its own "and". The joins
    // are inner, so a stock row whose party or goods row is missing does not appear. DIVPRICE is
    // the price of one part of a divided pack: 100.00 with a DIVISOR of 3 gives 33.33.
    return {QStringLiteral("select i.IID, i.ALT_IID, st.DEP_ID, md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID,"),
            QStringLiteral("  md.KIND_ID, md.PHARM_ID, md.INTER_ID, md.TK_ID, md.VBARCODE, i.IVBARCODE, i.HAS_TAGS,"),
            QStringLiteral("  (select nmt.NO_MED_TAG from pr_no_med_tag(st.IID) nmt) as NO_MED_TAG, st.QTTY as SQTTY, i.DIVISOR, st.PLACE_ID, i.RPRICE,"),
            QStringLiteral("  cast(i.RPRICE/i.DIVISOR as numeric(15, 2)) as DIVPRICE, i.LPRICE, i.NDS,"),
            QStringLiteral("  i.RPRICE-i.SALLPRICE as RATESUM, i.VALID_DATE, i.PART_ID, p.PARTNER_ID as SUPPLIER_ID,"),
            QStringLiteral("  i.PART_CLOSEDATE, p.CAT_ID, i.SERIA, i.SERT_NUM, i.GTD, i.BAD, i.PROMO,"),
            QStringLiteral("  (select sc.SCORE from PR_ITEM_SCORE_ALL(st.IID, st.DEP_ID) sc) as SCORE"),
            QStringLiteral("from STOCK st, ITEMS i, MEDICINE md, PARTIES p &XFROM"),
            QStringLiteral("where st.DEP_ID in (&DEPS) and i.IID=st.iid and st.QTTY>0"),
            QStringLiteral("  &UFILTER"),
            QStringLiteral("  &XWHERE"),
            QStringLiteral("  and md.MED_ID=st.MED_ID"),
            QStringLiteral("  and p.PART_ID=i.PART_ID"),
            QStringLiteral("order by &XORDER")};
}

QStringList ByIIDSQL()
{
    // Has the columns of MainSQL without DEP_ID and RATESUM, the two that DeclareFields leaves out
    // when withDep is false. A column added to one statement needs the same change in the other
    // and in kFields. The parameters appear in the order :dep_id, :iid, which is the order
    // AltChoice passes its values.
    return {QStringLiteral("select i.IID, i.ALT_IID, md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID,"),
            QStringLiteral("  md.KIND_ID, md.PHARM_ID, md.INTER_ID, md.TK_ID, md.VBARCODE, i.IVBARCODE, i.HAS_TAGS,"),
            QStringLiteral("  (select nmt.NO_MED_TAG from pr_no_med_tag(st.IID) nmt) as NO_MED_TAG, st.QTTY as SQTTY, i.DIVISOR, st.PLACE_ID, i.RPRICE,"),
            QStringLiteral("  cast(i.RPRICE/i.DIVISOR as numeric(15, 2)) as DIVPRICE, i.LPRICE, i.NDS,"),
            QStringLiteral("  i.VALID_DATE, i.PART_ID, p.PARTNER_ID as SUPPLIER_ID,"),
            QStringLiteral("  i.PART_CLOSEDATE, p.CAT_ID, i.SERIA, i.SERT_NUM, i.GTD, i.BAD, i.PROMO,"),
            QStringLiteral("  (select sc.SCORE from PR_ITEM_SCORE_ALL(st.IID, st.DEP_ID) sc) as SCORE"),
            QStringLiteral("from STOCK st, ITEMS i, MEDICINE md, PARTIES p"),
            QStringLiteral("where st.DEP_ID=:dep_id and st.iid=:iid and st.qtty>0"),
            QStringLiteral("  and i.iid=st.iid"),
            QStringLiteral("  and md.MED_ID=i.MED_ID"),
            QStringLiteral("  and p.PART_ID=i.PART_ID")};
}

// One row of the column table that DeclareFields walks for both queries, so a label or format
// changed there changes in both.
struct FieldDef {
    const char* name;
    TFieldType type;
    // Length in characters for the string columns; the other types in the table leave it 0.
    int size;
    const char* label;
    bool visible;
    // Display format, or nullptr to leave the field's default.
    const char* format;
};

// The columns in the order of the statement; labels as the cashier sees them.
const FieldDef kFields[] = {
    {"IID", ftLargeint, 0, "Штрих-код", false, nullptr},
    {"ALT_IID", ftLargeint, 0, "Альтернативный штрих-код", false, nullptr},
    {"DEP_ID", ftInteger, 0, "Код отдела", false, nullptr},
    {"MED_ID", ftInteger, 0, "Код товара", false, nullptr},
    {"MED_NAME", ftString, 120, "Товар", true, nullptr},
    {"VENDOR_ID", ftInteger, 0, "Производитель", false, nullptr},
    {"COUNTRY_ID", ftInteger, 0, "Страна", false, nullptr},
    {"KIND_ID", ftSmallint, 0, "Вид товара", false, nullptr},
    {"PHARM_ID", ftInteger, 0, "Фарм группа", false, nullptr},
    {"INTER_ID", ftInteger, 0, "МНН", false, nullptr},
    {"TK_ID", ftInteger, 0, "Потребительская категория", false, nullptr},
    {"VBARCODE", ftString, 13, "ШКП", false, nullptr},
    {"IVBARCODE", ftString, 13, "ШКПП", false, nullptr},
    {"HAS_TAGS", ftBoolean, 0, "Маркирован?", false, nullptr},
    {"NO_MED_TAG", ftBoolean, 0, "Маркировка не ЛП", false, nullptr},
    {"SQTTY", ftInteger, 0, "Кол-во в отделе", true, nullptr},
    {"DIVISOR", ftInteger, 0, "Делитель", false, nullptr},
    {"PLACE_ID", ftInteger, 0, "МХ", false, nullptr},
    {"RPRICE", ftBCD, 0, "Цена|розничная", true, "#,##0.00"},
    {"DIVPRICE", ftBCD, 0, "Цена|разд уп", false, "#,##0.00"},
    {"LPRICE", ftBCD, 0, "Цена|льготная ", false, "#,##0.00"},
    {"NDS", ftBCD, 0, "НДС %", false, nullptr},
    {"RATESUM", ftBCD, 0, "Наценка руб", false, "#,##0.00"},
    {"VALID_DATE", ftDate, 0, "Срок годности", true, nullptr},
    {"PART_ID", ftLargeint, 0, "Партия №", false, nullptr},
    {"SUPPLIER_ID", ftInteger, 0, "Поставщик", false, nullptr},
    {"PART_CLOSEDATE", ftDate, 0, "Дата поставки", true, nullptr},
    {"CAT_ID", ftSmallint, 0, "Категория", false, nullptr},
    {"SERIA", ftString, 50, "Серия", false, nullptr},
    {"SERT_NUM", ftString, 100, "Сетрификат", false, nullptr},
    {"GTD", ftString, 30, "ГТД", false, nullptr},
    {"BAD", ftSmallint, 0, "Брак", false, nullptr},
    {"PROMO", ftString, 50, "Рекламная  акция", false, nullptr},
    {"SCORE", ftBCD, 0, "Баллы", false, nullptr},
};

// An action with a key is also added to the owner, because a shortcut only works through a widget
// that holds the action. With the window context it fires wherever the focus is inside that
// window. Actions without a key get no such link and are reached through the menus they are put
// in.
QAction* NewAction(QWidget* owner, const char* name, const QString& caption, const QKeySequence& key = {})
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        owner->addAction(a);
    }
    return a;
}

// The grid of the screen's active control: the focused widget or one of its parents.
TDBGridEh* ActiveGrid()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* g = qobject_cast<TDBGridEh*>(w))
            return g;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- unit-level helpers

bool ActiveField(const QString& FieldName, TField*& Field)
{
    // Cleared first, so a caller that ignores the result finds nullptr and not a field from an
    // earlier call. A NULL value counts as no field, which lets the two functions below fall back
    // to their defaults.
    Field = nullptr;
    TDBGridEh* grid = ActiveGrid();
    TDataSet* ds = grid ? grid->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty())
        return false;
    TField* f = ds->FindField(FieldName);
    if (!f || f->IsNull())
        return false;
    Field = f;
    return true;
}

QString ActiveFieldText(const QString& FieldName)
{
    TField* f = nullptr;
    return ActiveField(FieldName, f) ? f->DisplayText() : QString();
}

// Default comes back when no grid has the focus, its data set is closed or empty, the field is
// absent, or its value is NULL; the caller cannot tell these cases apart.
QVariant ActiveFieldValue(const QString& FieldName, const QVariant& Default)
{
    TField* f = nullptr;
    return ActiveField(FieldName, f) ? f->Value() : Default;
}

// ---------------------------------------------------------------- the window

QString TfrmStockPos::VBarSQL()
{
    // The first half finds a maker's barcode kept on the goods, the second one kept on the item
    // itself. "union" drops duplicates, so an item matched by both halves gives one row; with
    // "union all" PrepareMain's join would list it twice and FindBarCode would ask the cashier to
    // choose between equal rows. There is no department condition here: the outer statement
    // supplies it.
    return QStringLiteral("select st.IID\nfrom medicine md, stock st\nwhere md.VBARCODE=:vbar and st.MED_ID=md.MED_ID\n"
                          "union\nselect i.iid\nfrom items i\nwhere i.IVBARCODE=:vbar");
}

TfrmStockPos::TfrmStockPos(QWidget* owner) : TfrmChoiceBase(owner)
{
    setObjectName(QStringLiteral("frmStockPos"));
    setWindowTitle(QStringLiteral("Товарные запасы отдела"));

    qrMain->SetSQL(MainSQL());
    // "in (null)" matches no row, so the statement is valid but empty until PrepareMain puts real
    // department numbers in.
    qrMain->SetMacro(QStringLiteral("DEPS"), QStringLiteral("null"));
    qrMain->SetMacro(QStringLiteral("XORDER"), kDefOrder);
    qrMain->SetSQLRefresh(QStringLiteral("where st.iid=:iid"));
    qrMain->SetReadOnly(true);
    DeclareFields(qrMain, true);
    // Hooked to the opening itself, so any path that opens qrMain, including the base form and the
    // grid, gets a statement that fits the current search state.
    qrMain->BeforeOpen = [this](TDataSet&) { PrepareMain(); };

    qrByIID = new TIBCQueryEx(this);
    qrByIID->setObjectName(QStringLiteral("qrByIID"));
    UseMainConnection(qrByIID);
    qrByIID->SetSQL(ByIIDSQL());
    qrByIID->SetReadOnly(true);
    DeclareFields(qrByIID, false);
    FSourceDS = qrMain;

    // Parameter behind the department-list mode; its default of 0 means the window starts with the
    // single department FDepID.
    Params->AddField(QStringLiteral("DEP_LIST"), ftBoolean)->SetDefaultExpression(QStringLiteral("0"));

    // ---- labels above the grid
    plParams->setFixedHeight(24);
    plLabels = plParams;
    auto* labels = new QHBoxLayout(plLabels);
    labels->setContentsMargins(6, 2, 6, 2);
    labels->setSpacing(24);
    auto label = [this, labels](const char* name) {
        auto* l = new QLabel(plLabels);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: navy"));
        labels->addWidget(l);
        return l;
    };
    lbDep = label("lbDep");
    lbBarCode = label("lbBarCode");
    lbSynFind = label("lbSynFind");
    labels->addStretch(1);

    // ---- actions
    actMedInfo = NewAction(this, "actMedInfo", QStringLiteral("Описание товара"), QKeySequence(Qt::Key_F2));
    actNetStock = NewAction(this, "actNetStock", QStringLiteral("Запасы аптек сети"), QKeySequence(Qt::Key_F3));
    actCliPriceList = NewAction(this, "actCliPriceList", QStringLiteral("Прайс-лист предзаказа"), QKeySequence(Qt::Key_F4));
    actDeficit = NewAction(this, "actDeficit", QStringLiteral("Все товары"), QKeySequence(Qt::Key_F5));
    actSynFind = NewAction(this, "actSynFind", QStringLiteral("Поиск синонимов"), QKeySequence(Qt::Key_F11));
    actScanner = CreateScannerAction(this);
    actUseDepList = NewAction(this, "actUseDepList", QStringLiteral("Список отделов"));
    actUseDepList->setCheckable(true);
    actSearchFocus = NewAction(this, "actSearchFocus", QStringLiteral("Строка поиска при входе"));
    actSearchFocus->setCheckable(true);
    // Passes each handler through RunUiAction, so an exception such as EWarning is raised inside
    // that wrapper and not straight into Qt's signal delivery.
    const auto bind = [this](QAction* a, void (TfrmStockPos::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { RunUiAction([this, handler] { (this->*handler)(); }); });
    };
    bind(actMedInfo, &TfrmStockPos::actMedInfoExecute);
    bind(actNetStock, &TfrmStockPos::actNetStockExecute);
    bind(actCliPriceList, &TfrmStockPos::actCliPriceListExecute);
    bind(actDeficit, &TfrmStockPos::actDeficitExecute);
    bind(actSynFind, &TfrmStockPos::actSynFindExecute);
    bind(actScanner, &TfrmStockPos::actScannerExecute);
    bind(actUseDepList, &TfrmStockPos::actUseDepListExecute);
    bind(actSearchFocus, &TfrmStockPos::actSearchFocusExecute);
    // A checked settings item shows the shared check image, an unchecked one none.
    for (QAction* a : {actUseDepList, actSearchFocus})
        connect(a, &QAction::toggled, a, [a](bool on) { a->setProperty("ImageIndex", on ? kCheckedImage : -1); });

    // The grid's refresh also ends a synonym search before the list is read again.
    QObject::disconnect(frGrid->actRefresh, SIGNAL(triggered(bool)), frGrid, nullptr);
    // The frame's own connection is removed just before this one; with both in place a click would
    // read the list twice, the first time still with the synonym search.
    connect(frGrid->actRefresh, &QAction::triggered, this, [this] { RunUiAction([this] { GridRefresh(); }); });

    // ---- menus and tool bar
    miInfo = new QMenu(QStringLiteral("Информация"), this);
    miInfo->setObjectName(QStringLiteral("miInfo"));
    menuBar()->insertMenu(miTable->menuAction(), miInfo);
    miInfo->addActions({actMedInfo, actNetStock, actCliPriceList, actDeficit});
    miInfo->addSeparator();
    mnuChoice->insertAction(miClose, actSynFind);
    miSettings->addSeparator();
    miSettings->addActions({actSearchFocus, actUseDepList});
    ToolBar = AddListToolBar(this, QStringLiteral("ToolBar"));
    ToolBar->addActions({actMedInfo, actNetStock, actCliPriceList, actDeficit, actSynFind});

    // ---- docked panels: substitutes and card discounts, when the program has them
    DockingHolder = new TDockingHolder(this);
    DockingHolder->setObjectName(QStringLiteral("DockingHolder"));
    if (FindDockFormClass(QStringLiteral("TdfUpSell")))
        DockingHolder->Forms.Add(QStringLiteral("TdfUpSell"), QStringLiteral("Замены"));
    if (FindDockFormClass(QStringLiteral("TdfDisPrices")))
        DockingHolder->Forms.Add(QStringLiteral("TdfDisPrices"), QStringLiteral("Скидки по картам"));
    DockingHolder->SetMasterSource(frGrid->dsGrid);
    DockingHolder->SetMenuParent(miInfo);
    DockingHolder->SetRightDock(false);
    // A docked panel asking for DEP_ID gets the window's department and not that of the current
    // row. The two differ in the department-list mode, where the row may belong to another
    // department.
    DockingHolder->OnGetParam = [this](TdfBase*, const QString& name, QVariant& value) {
        value = name.compare(QStringLiteral("DEP_ID"), Qt::CaseInsensitive) == 0
                    ? QVariant(FDepID)
                    : DockingHolder->GetParamValueDef(name);
    };
    DockingHolder->Loaded();
    frGrid->OnGridTimer = [this] {
        DockingHolder->UpdateAllForms();
        UpdateStatusBar();
    };

    // ---- highlighting and the user filter
    TPaintGrid* paint = frGrid->PaintGrid;
    paint->OnPopulateDefItems = [this](TPaintGrid& g, TPaintItemList& items) { PopulateDefItems(g, items); };
    // Offers the items a user can choose from: the three event rules of this window plus those of
    // the goods properties and of dmProApt, when these exist.
    paint->OnPopulateAllItems = [this](TPaintGrid& g, TPaintItemList& items) {
        AddEventItems(g, items);
        if (dmProps)
            dmProps->AddPropPaintItems(&g, items);
        if (dmProApt)
            dmProApt->AddPaintItems(&g, items);
    };
    paint->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("HAS_TAGS")))
            ->SetImageIndex(kHasTagsImage);
        items.Add(TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("NO_MED_TAG")))
            ->SetImageIndex(kNoMedTagImage);
    };
    // The painter knows an event rule only by its id; EventItemTrue evaluates it against the
    // current row of qrMain.
    paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) { isTrue = EventItemTrue(id); };
    // The retail price is drawn bold.
    frGrid->Grid->OnGetCellFont = [](TGridColumn& column, int, QFont& font) {
        if (column.FieldName().compare(QStringLiteral("RPRICE"), Qt::CaseInsensitive) == 0)
            font.setBold(true);
    };
    frGrid->Filter->OnPrepare = [](TCustomFilter& filter) {
        if (dmProps)
            dmProps->AddPropFilters(filter);
    };

    // ---- status bar: the goods-property text takes three quarters
    sbProps = new QLabel(StatusBar);
    sbProps->setObjectName(QStringLiteral("sbProps"));
    sbPlace = new QLabel(StatusBar);
    sbPlace->setObjectName(QStringLiteral("sbPlace"));
    StatusBar->addWidget(sbProps);
    StatusBar->addWidget(sbPlace, 1);
    // Resizes of the status bar arrive in eventFilter, which gives sbProps its width; sbPlace has
    // the stretch and takes what is left.
    StatusBar->installEventFilter(this);
}

TfrmStockPos::~TfrmStockPos() = default;

// Declares the columns of kFields and then the dictionary names on one query. withDep is true for
// qrMain and false for qrByIID, whose statement has no DEP_ID or RATESUM. It has to run before the
// query is first opened.
void TfrmStockPos::DeclareFields(TIBCQueryEx* q, bool withDep)
{
    for (const FieldDef& d : kFields) {
        const QString name = QString::fromLatin1(d.name);
        if (!withDep && (name == u"DEP_ID" || name == u"RATESUM"))
            continue;
        TField* f = q->AddField(name, d.type, d.size);
        f->SetDisplayLabel(QString::fromUtf8(d.label));
        f->SetVisible(d.visible);
        if (d.format)
            f->SetDisplayFormat(QString::fromLatin1(d.format));
    }
    // The quantity is shown through the DIVISOR of the same row, so both fields must stay declared
    // even though DIVISOR is hidden. The stored value is untouched; only its text changes.
    q->FBN(u"SQTTY")->OnGetText = [](TField& f, QString& text, bool) {
        text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
    };
    // Names of the dictionaries' rows; a dictionary the program has not made gives no column.
    const auto lookup = [q](const char* name, int size, TDataSet* source, const char* key, const char* result,
                            const char* keyField, const char* label, bool visible) {
        // Without the dictionary the column is not created at all, so code reading such a name has
        // to use FindField and test the result, as UpdateStatusBar does with PlaceName.
        if (!source)
            return;
        TField* f = q->AddLookupField(QString::fromLatin1(name), ftString, size, source, QString::fromLatin1(key),
                                      QString::fromLatin1(result), QString::fromLatin1(keyField));
        f->SetDisplayLabel(QString::fromUtf8(label));
        f->SetVisible(visible);
    };
    if (withDep)
        lookup("DepName", 60, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID", "Отдел", false);
    lookup("VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID", "Производитель", true);
    lookup("CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME", "COUNTRY_ID", "Страна", false);
    lookup("KindName", 40, dmMed ? dmMed->qrMedKind : nullptr, "KIND_ID", "KIND_NAME", "KIND_ID", "Вид товара", false);
    lookup("PharmName", 40, dmMed ? dmMed->qrPharmgroup : nullptr, "PHARM_ID", "PHARM_NAME", "PHARM_ID", "Фарм группа", false);
    lookup("InterName", 100, dmMed ? dmMed->qrMNN : nullptr, "INTER_ID", "INTER_NAME", "INTER_ID", "МНН", false);
    lookup("TradeKindName", 60, dmMed ? dmMed->qrTradeKindLeaf : nullptr, "TK_ID", "TK_NAME", "TK_ID",
           "Потребительская категория", false);
    lookup("PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME", "PLACE_ID", "МХ", false);
    // The key names differ here: SUPPLIER_ID of the stock row is matched with PARTNER_ID of the
    // dictionary.
    lookup("SupplierName", 60, dmPartners ? dmPartners->qrSuppliers : nullptr, "PARTNER_ID", "PARTNER_NAME",
           "SUPPLIER_ID", "Поставщик", false);
    lookup("CatName", 30, dmMix ? dmMix->qrCategories : nullptr, "CAT_ID", "CAT_NAME", "CAT_ID", "Категория", false);
}

// The base runs first, since the saved DEP_LIST value is read from Params right after it.
// setChecked does not emit triggered, so restoring the two settings neither saves them again nor
// rereads the list.
void TfrmStockPos::FormCreate()
{
    TfrmChoiceBase::FormCreate();
    actUseDepList->setChecked(Params->FBN(u"DEP_LIST")->AsBoolean());
    // With nothing stored the default is 1, so the search line takes the focus on entry until the
    // user turns that off.
    actSearchFocus->setChecked(Storage()->ReadInt(QStringLiteral("SearchFocus"), 1) != 0);
    UpdateInfoActions();
    if (dmScanner)
        dmScanner->Subscribe(actScanner);
}

bool TfrmStockPos::SearchFocus() const { return actSearchFocus->isChecked(); }

// Works out which actions are visible and enabled. A missing dmUsers counts as no right, while a
// missing dmConnect counts as not local. The price list and the deficit window need full right on
// their task and a connection that is not local.
void TfrmStockPos::UpdateInfoActions()
{
    // Windows of later modules: hidden while the program has not set their procedure.
    const bool local = dmConnect && dmConnect->IsLocal();
    const auto fullRight = [](int task) { return dmUsers && dmUsers->GetFullRight(task); };
    actNetStock->setVisible(bool(NetStockProc));
    actCliPriceList->setVisible(bool(CliPriceListProc) && glParams && glParams->CliOn());
    actCliPriceList->setEnabled(actCliPriceList->isVisible() && fullRight(tskCliOrders) && !local);
    actDeficit->setVisible(bool(DeficitProc));
    actDeficit->setEnabled(!local && fullRight(tskDeficitKM));
    actMedInfo->setEnabled(qrMain->Active() && !qrMain->IsEmpty());
    actScanner->setEnabled(isVisible());
}

// Where the caller finds the chosen row; after AltChoice it lies in qrByIID and not in the grid's
// list.
TDataSet* TfrmStockPos::GetSourceDS() { return FSourceDS; }

void TfrmStockPos::UpdateChoiceAction()
{
    // Choosing needs an open data set with a row. The department check further down applies only
    // to qrMain: qrByIID has no DEP_ID field and is already limited to FDepID by its statement.
    TDataSet* ds = FSourceDS ? FSourceDS : qrMain;
    bool enabled = ds->Active() && !ds->IsEmpty();
    // Rows of other departments (the department-list mode) are shown, never chosen.
    if (enabled && ds == qrMain)
        if (const TField* dep = qrMain->FindField(u"DEP_ID"))
            enabled = dep->AsInteger() == FDepID;
    actChoice->setEnabled(enabled);
    if (actMedInfo)
        actMedInfo->setEnabled(qrMain->Active() && !qrMain->IsEmpty());
}

void TfrmStockPos::SetDepID(int value)
{
    // The list is read again only for a new department. The labels are renewed in either case,
    // after the reading, because they depend on the FUseDepList it sets.
    if (value != FDepID) {
        FDepID = value;
        RefreshDS();
    }
    UpdateLabels();
}

// Builds the text for &DEPS, which is pasted into the statement and not passed as a parameter.
// Each entry is converted to a number and back, so " 3, 05" becomes "3,5" and "3,x" raises an
// exception before any SQL is built. An empty list falls back to FDepID, because "in ()" would be
// a syntax error.
QString TfrmStockPos::CheckedPosDeps() const
{
    // Only numbers go into the statement: each entry is read as one and written again.
    QStringList deps;
    const QString list = dmPos ? dmPos->GetPosDeps() : QString();
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int dep = part.trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("Неверный код отдела в списке отделов кассы: \"%1\"").arg(part.trimmed()));
        deps << QString::number(dep);
    }
    if (deps.isEmpty())
        deps << QString::number(FDepID);
    return deps.join(u',');
}

// Runs before each opening of qrMain and picks one of four forms: synonyms, maker barcode,
// internal code, or the plain list. Synonyms win over a bar code, which is why FindBarCode clears
// FSynFindStr before it opens the query.
void TfrmStockPos::PrepareMain()
{
    QString xfrom, xwhere, xorder = kDefOrder;
    const bool synonyms = !FSynFindStr.isEmpty();
    // An internal code sets FFindBarCode too, for the label, so the test of FFindIID is what tells
    // the two kinds of code apart.
    const bool byVBar = !synonyms && !FFindBarCode.isEmpty() && FFindIID == 0;
    if (synonyms) {
        xfrom = QStringLiteral(", PR_MED_FIND_SYNONYM(:med_name) syn");
        xwhere = QStringLiteral("and st.med_id=syn.med_id");
        xorder = QStringLiteral("syn.range nulls last");
    } else if (byVBar) {
        xfrom = QStringLiteral(", (") + VBarSQL() + QStringLiteral(") vb");
        xwhere = QStringLiteral("and st.iid=vb.iid");
    } else if (FFindIID != 0) {
        // FFindIID is a 64-bit integer, so it can be written straight into the text: 1005 gives
        // "and 1005 in (i.iid, i.alt_iid)". One condition covers both the main and the alternative
        // code, and a NULL alt_iid simply does not match.
        xwhere = QStringLiteral("and %1 in (i.iid, i.alt_iid)").arg(FFindIID);
    }
    // A bar code lookup ignores the list mode and searches FDepID alone, since rows of other
    // departments could not be chosen anyway. A synonym search keeps the mode. The result is
    // stored because UpdateLabels shows it later.
    FUseDepList = Params->Active() && Params->FBN(u"DEP_LIST")->AsBoolean() && FFindIID == 0 && FFindBarCode.isEmpty();
    qrMain->SetMacro(QStringLiteral("XFROM"), xfrom);
    qrMain->SetMacro(QStringLiteral("XWHERE"), xwhere);
    qrMain->SetMacro(QStringLiteral("XORDER"), xorder);
    qrMain->SetMacro(QStringLiteral("DEPS"), FUseDepList ? CheckedPosDeps() : QString::number(FDepID));
    // The macros may bring parameters: the statement is prepared before they take values.
    qrMain->Prepare();
    // Exactly the parameter brought in by the chosen form is set; :med_name and :vbar exist only
    // while their macro text is in the statement. The "%" lets the synonym procedure receive the
    // text as the beginning of a name.
    if (synonyms)
        qrMain->ParamByName(u"med_name")->SetAsString(FSynFindStr + QLatin1Char('%'));
    else if (byVBar)
        qrMain->ParamByName(u"vbar")->SetAsString(FFindBarCode);
}

// Closing first matters: PrepareMain runs only on a real opening. When the grid shows qrMain the
// opening goes through the frame, otherwise the query is opened directly.
void TfrmStockPos::ReopenMain()
{
    qrMain->Close();
    if (frGrid->DS() == qrMain)
        frGrid->OpenDS();
    else
        qrMain->Open();
}

void TfrmStockPos::UpdateLabels()
{
    // Reads the mode of the last opening, not the menu item, so the label matches the rows on
    // screen. Department 0 means none is set and leaves the label empty.
    if (FUseDepList)
        lbDep->setText(QStringLiteral("Список отделов"));
    else if (FDepID == 0)
        lbDep->clear();
    else
        lbDep->setText(QStringLiteral("Отдел: ") + (dmDeps ? dmDeps->GetDepName(FDepID) : QString::number(FDepID)));
    lbBarCode->setText(FFindBarCode.isEmpty() ? QString() : QStringLiteral("Штрих-код: ") + FFindBarCode);
    lbSynFind->setText(FSynFindStr.isEmpty() ? QString() : QStringLiteral("Поиск синонимов: ") + FSynFindStr);
}

// Runs at each showing. Stale rows are closed before the base's show, which then reads the list
// again; during a lookup FindBarCode has set FReopen to false and its rows survive to be chosen
// from.
void TfrmStockPos::FormShow()
{
    if (FReopen) {
        qrMain->Close();
        FReopen = false;
    }
    // Undoes the switch to qrByIID that an earlier AltChoice may have left, so the choice refers
    // to the grid again.
    FSourceDS = qrMain;
    if (!FSynFindStr.isEmpty()) {
        FSynFindStr.clear();
        qrMain->Close();   // read again without the synonyms by the base's show
    }
    TfrmChoiceBase::FormShow();
    if (!FFindBarCode.isEmpty())
        frGrid->CancelSearchMode();
    UpdateLabels();
    UpdateInfoActions();
    UpdateChoiceAction();
    if (TGridColumn* c = frGrid->Grid->Columns().ColumnByField(QStringLiteral("MED_NAME")))
        frGrid->Grid->SetCurrentColumn(c->ID());
    frGrid->Grid->setFocus(Qt::OtherFocusReason);
    // The search line is not started during a bar code lookup: the cashier is then picking among a
    // few found rows.
    if (SearchFocus() && FFindBarCode.isEmpty())
        frGrid->actSearchStart->trigger();
    UpdateStatusBar();
}

void TfrmStockPos::FormClose()
{
    TfrmChoiceBase::FormClose();
    // Switched off on closing so that a scan meant for another window is not taken here;
    // UpdateInfoActions enables it again at the next showing.
    actScanner->setEnabled(false);
}

// ---------------------------------------------------------------- lookups

void TfrmStockPos::FindCleanup()
{
    // Clears the lookup state but leaves qrMain open: after FindBarCode returns true, its caller
    // can still read the found row. FReopen makes the next FormShow drop those rows.
    FFindIID = 0;
    FFindBarCode.clear();
    FReopen = true;
    UpdateLabels();
}

// Looks a code up in the stock of FDepID. Returns true with the data set on the found or picked
// row, returns false when the cashier cancels the choice, and throws EWarning when nothing
// matches.
bool TfrmStockPos::FindBarCode(const QString& BarCode)
{
    // Whatever happens the lookup leaves no state and the next showing reads the whole list.
    struct Cleanup {
        // A destructor does the cleaning because the function has several ways out, two of them
        // exceptions. It runs after ChoiceOne has returned, so the modal window still sees the
        // lookup state.
        TfrmStockPos* form;
        ~Cleanup() { form->FindCleanup(); }
    } cleanup{this};
    const QString notFound = QStringLiteral("Штрих-код %1 не найден в товарных запасах отдела").arg(BarCode);
    FFindBarCode = BarCode;
    FFindIID = 0;
    qint64 iid = 0;
    // The internal form is tested first, so the length limit concerns maker barcodes only: 13
    // characters are still looked up, 14 are refused without a query.
    if (IsInternalCode(BarCode, iid))
        FFindIID = iid;
    else if (BarCode.trimmed().isEmpty() || BarCode.size() > kMaxVBarLength)
        throw EWarning(notFound);   // no maker barcode is that long: nothing to ask the database
    FSynFindStr.clear();
    FSourceDS = qrMain;
    frGrid->CancelSearchMode();
    qrMain->Close();
    qrMain->Open();
    FReopen = false;   // read for this lookup: a window it shows keeps these rows
    UpdateLabels();
    const int rows = qrMain->RecordCount();
    if (rows == 1) {
        qrMain->First();
        return true;
    }
    // ChoiceOne shows this window, and its FormShow needs FReopen to be false here, or the rows
    // just read would be thrown away.
    if (rows > 1)
        return ChoiceOne(nullptr);   // the cashier picks one; Cancel is no error
    throw EWarning(notFound);
}

// Makes a row picked in another window the choice of this one. It is read by itself into qrByIID,
// so the grid's list, position and filters stay as they were. If the item has no stock in the
// department, the query is closed, FSourceDS is left alone and the warning goes to the caller.
void TfrmStockPos::AltChoice(qint64 IID)
{
    qrByIID->Close();
    qrByIID->OpenWP({qint64(FDepID), IID});
    if (qrByIID->IsEmpty()) {
        qrByIID->Close();
        throw EWarning(QStringLiteral("Альтернативный товар не найден!"));
    }
    FSourceDS = qrByIID;
    // Needed before the trigger: the action's state was worked out for the row of the grid, which
    // may belong to another department or not exist at all.
    UpdateChoiceAction();
    actChoice->trigger();
}

// Moves within the rows already read and asks the database nothing new, unlike FindBarCode.
// Filters go off first, since a filtered-out row could not be located; they stay off when the code
// is not found.
void TfrmStockPos::LocateBarCode(const QString& BarCode)
{
    frGrid->AllFiltersOff();
    qint64 iid = 0;
    QString ean;
    bool found = false;
    if (IsInternalCode(BarCode, iid)) {
        const QVariant key = QVariant::fromValue<qlonglong>(iid);
        // The alternative code is tried only when no row has the scanned one as its IID, so a
        // direct match wins. The EAN branch does the same with the goods' barcode before the
        // item's.
        found = qrMain->Locate(QStringLiteral("IID"), key) || qrMain->Locate(QStringLiteral("ALT_IID"), key);
    } else if (IsEanCode(BarCode, ean)) {
        found = qrMain->Locate(QStringLiteral("VBARCODE"), ean) || qrMain->Locate(QStringLiteral("IVBARCODE"), ean);
    }
    if (!found)
        throw EWarning(QStringLiteral("Товар с штрих-кодом %1 не найден").arg(BarCode));
}

// ---------------------------------------------------------------- actions

namespace {
// Text being typed in the search panel comes before the stored search string; a panel holding only
// spaces counts as empty.
QString GridSearchText(TfrGridEx* fr)
{
    const QString typed = fr->Grid->SearchPanel()->Text().trimmed();
    return typed.isEmpty() ? fr->SearchStr() : typed;
}
} // namespace

void TfrmStockPos::actMedInfoExecute()
{
    if (!qrMain->Active() || qrMain->IsEmpty())
        return;
    TfrmMedInfo::ShowInfo(qrMain->FBN(u"MED_ID")->AsLargeInt(), this);
}

void TfrmStockPos::actNetStockExecute()
{
    if (FInNetStock || !NetStockProc)
        return;
    // Guards against a second entry while the network stock window is still open, for example by
    // pressing F3 again. The Reset object clears the flag on an exception too; otherwise the
    // action would stay dead.
    FInNetStock = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FInNetStock};
    NetStockProc(this, GridSearchText(frGrid));
}

void TfrmStockPos::actCliPriceListExecute()
{
    if (CliPriceListProc)
        CliPriceListProc(this);
}

void TfrmStockPos::actDeficitExecute()
{
    if (!DeficitProc)
        return;
    qint64 iid = 0;
    // The called window reports the picked item through iid, which means something only when the
    // result is true. The choice then goes through AltChoice, because that item need not be among
    // the rows of the grid.
    if (DeficitProc(this, FDepID, GridSearchText(frGrid), iid))
        AltChoice(iid);
}

void TfrmStockPos::actSynFindExecute()
{
    // Proposes the running synonym search, or else the first word of the grid's search text:
    // "аспирин таб 500" gives "аспирин".
    QString text = FSynFindStr;
    if (text.isEmpty())
        text = GridSearchText(frGrid).section(u' ', 0, 0, QString::SectionSkipEmpty);
    // At least three characters are needed. Cancelling the dialog or entering less ends any
    // synonym search and reads the full list again through SynFindOff.
    if (TfrmSynFindDlg::Exec(text) && text.size() > 2) {
        FSynFindStr = text;
        frGrid->CancelSearchMode();
        ReopenMain();
        UpdateLabels();
        if (!qrMain->IsEmpty())
            frGrid->actSearchStart->trigger();
        return;
    }
    SynFindOff();
}

void TfrmStockPos::SynFindOff()
{
    FSynFindStr.clear();
    frGrid->CancelSearchMode();
    ReopenMain();
    UpdateLabels();
}

// The synonym text must be cleared before the reopening, because PrepareMain reads it there. A
// grid search survives the refresh only when the server does the searching.
void TfrmStockPos::GridRefresh()
{
    if (!FSynFindStr.isEmpty()) {
        FSynFindStr.clear();
        UpdateLabels();
    }
    if (!frGrid->DS())
        return;
    if (!frGrid->ServerSearch())
        frGrid->CancelSearchMode();
    frGrid->DS()->Close();
    frGrid->OpenDS();
    UpdateLabels();
}

void TfrmStockPos::actScannerExecute()
{
    // The scanner's action carries no code; it is fetched from dmScanner here, and a failed read
    // ends the handler quietly.
    if (!isVisible() || !dmScanner)
        return;
    QString code;
    if (dmScanner->ReadBarCode(code))
        LocateBarCode(code);
}

void TfrmStockPos::actUseDepListExecute()
{
    // Params has to be open before Edit. The new value is posted before the list is refreshed,
    // since PrepareMain takes the mode from Params and not from the menu item.
    if (!Params->Active())
        LoadParams();
    Params->Edit();
    Params->FBN(u"DEP_LIST")->SetAsBoolean(actUseDepList->isChecked());
    Params->Post();
    SaveParams();
    RefreshDS();
    UpdateLabels();
}

void TfrmStockPos::actSearchFocusExecute()
{
    Storage()->WriteInt(QStringLiteral("SearchFocus"), actSearchFocus->isChecked() ? 1 : 0, 1);
}

// ---------------------------------------------------------------- highlighting

void TfrmStockPos::AddEventItems(TPaintGrid& grid, TPaintItemList& items)
{
    // The order of these three items is relied on by PopulateDefItems, and their ids must match
    // those tested in EventItemTrue.
    items.Add(TEventItem::CreateDef(&grid, QStringLiteral("Истекщий срок годности"), QStringLiteral("EXPIRED")));
    items.Add(TEventItem::CreateDef(&grid, QStringLiteral("Короткий срок годности"), QStringLiteral("SHORT")));
    items.Add(TEventItem::CreateDef(&grid, QStringLiteral("Другой отдел"), QStringLiteral("OTHER_DEP")));
}

void TfrmStockPos::PopulateDefItems(TPaintGrid& grid, TPaintItemList& items)
{
    items.Add(TFieldItem::CreateDef(&grid, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("BAD")))
        ->SetBackColor(kErrorBack);
    AddEventItems(grid, items);
    // Positions count from the BAD item at 0, so 1, 2 and 3 are EXPIRED, SHORT and OTHER_DEP. This
    // holds only if the list comes in empty and AddEventItems keeps its order.
    items.Items(1)->SetBackColor(kErrorBack);
    items.Items(2)->SetBackColor(kInfoBack);
    items.Items(3)->SetFontColor(kGrayText);
}

// Judges the current row of qrMain. A row without an expiry date is neither expired nor
// short-dated, and an unknown id is false.
bool TfrmStockPos::EventItemTrue(const QString& itemID)
{
    TDataSet* ds = qrMain;
    if (!ds->Active() || ds->IsEmpty())
        return false;
    if (itemID == u"OTHER_DEP") {
        const TField* dep = ds->FindField(u"DEP_ID");
        return dep && !dep->IsNull() && dep->AsInteger() != FDepID;
    }
    const TField* valid = ds->FindField(u"VALID_DATE");
    if (!valid || valid->IsNull())
        return false;
    const QDate today = Now().date();
    const QDate validDate = valid->AsDate();
    // The expiry date itself still counts as valid: goods valid until 10 May become expired on 11
    // May.
    if (itemID == u"EXPIRED")
        return today > validDate;
    if (itemID == u"SHORT") {
        // The limit comes per medicine from the goods properties, or else from the general
        // parameter, or is 0. With 30 days and today 1 March the bound is 31 March: goods valid
        // until 30 March are short-dated, those until 31 March are not. With 0 days the rule
        // equals EXPIRED.
        const int days = dmProps ? dmProps->ShortValidDays(ds->FBN(u"MED_ID")->AsInteger())
                                 : (glParams ? glParams->ShortValidDate() : 0);
        return today.addDays(days) > validDate;
    }
    return false;
}

// ---------------------------------------------------------------- status bar

void TfrmStockPos::UpdateStatusBar()
{
    // The focused grid may belong to a docked panel, in which case the status bar describes that
    // panel's row; with no such grid it falls back to the main one.
    TDBGridEh* grid = ActiveGrid();
    if (!grid || !grid->DataSet())
        grid = frGrid->Grid;
    TDataSet* ds = grid->DataSet();
    const bool row = ds && ds->Active() && !ds->IsEmpty();
    const TField* iid = row ? ds->FindField(u"IID") : nullptr;
    const TField* place = row ? ds->FindField(u"PlaceName") : nullptr;
    // Item 0 stands for "no row", so the property text is renewed even for an empty list and does
    // not keep that of the previous row.
    sbProps->setText(dmProps ? dmProps->StatusBarItemText(iid && !iid->IsNull() ? iid->AsLargeInt() : 0) : QString());
    sbPlace->setText(place ? place->DisplayText() : QString());
}

bool TfrmStockPos::eventFilter(QObject* o, QEvent* e)
{
    // A bar 800 pixels wide gives 600 to the property text. The event is then passed on to the
    // base, so the status bar still handles its own resize.
    if (o == StatusBar && e->type() == QEvent::Resize)
        sbProps->setFixedWidth(StatusBar->width() * 3 / 4);
    return TfrmChoiceBase::eventFilter(o, e);
}

} // namespace kel::pos
