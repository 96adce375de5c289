/*
 * Searches the closed bills of one date and lists them for a return. The four boxes write into the
 * one record of Params; Enter or the refresh action reopens the main query, whose BeforeOpen hook
 * turns that record into macros and bound parameters and whose AfterOpen hook formats and sizes
 * the result. Number and sum enter the statement as text formatted here from typed values, while
 * the name and the date are bound. Because the hooks hang on the dataset, each opening picks up
 * the current entries, whoever starts it.
 */
#include "ChoiceReturn.h"

#include "ListColumns.h"
#include "RecipeDM.h"

#include "clock/Clock.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace kel::pos {

namespace {

// Enter in a parameter box runs the search.
class TEnterFilter : public QObject {
public:
    // One filter object serves all four boxes; the parent given here owns it.
    TEnterFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), FOnEnter(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FOnEnter();
                // The key is consumed, so Enter does not also reach the box or a default button of
                // the window.
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> FOnEnter;
};

} // namespace

TfrmChoiceReturn::TfrmChoiceReturn(QWidget* owner) : TfrmChoiceBase(owner)
{
    setObjectName(QStringLiteral("frmChoiceReturn"));
    setWindowTitle(QStringLiteral("Возврат по чеку"));
    setAttribute(Qt::WA_DeleteOnClose);

    Params->AddField(QStringLiteral("CLOSEDATE"), ftDate)->SetDisplayLabel(QStringLiteral("Дата чека"));
    Params->AddField(QStringLiteral("BILLNO"), ftLargeint)->SetDisplayLabel(QStringLiteral("Чек №"));
    Params->AddField(QStringLiteral("BILLSUM"), ftBCD)->SetDisplayLabel(QStringLiteral("Сумма чека"));
    Params->AddField(QStringLiteral("BARCODE"), ftString, 13);
    Params->AddField(QStringLiteral("MED_NAME"), ftString, 120)->SetDisplayLabel(QStringLiteral("Название товара"));

    // The macros stand where their text is legal: the row conditions at the end of the where
    // clause, the condition on the sum after the grouping. The amounts are negated in the select
    // list, so the list shows the sum of the lines with its sign turned. Outer joins and coalesce
    // keep a bill without lines in the result, with sums of 0 and PCOUNT 0. Columns outside the
    // aggregates must also appear in the group by list.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select d.DOC_ID, d.DOCNO as billno, b.BILLSMENNO, d.CREATEDATE, d.CLOSEDATE, d.DOCDATE as smendate,"),
        QStringLiteral("  d.USER_ID, d.DEP_ID, b.PAYMENT, b.SALETYPE, b.DISCOUNT, d.PARTNER_ID as AGENT_ID,"),
        QStringLiteral("  coalesce(-sum(di.rsum), 0) as rsum, coalesce(-sum(di.DISCSUM), 0) as discsum,"),
        QStringLiteral("  coalesce(-sum(di.ASUM), 0) as asum, coalesce(count(di.num), 0) as PCOUNT,"),
        QStringLiteral("  b.RECIPE_ID, r.RECIPE_TYPE, max(i.has_tags)=1 as has_tags"),
        QStringLiteral("from bills B"),
        QStringLiteral("  inner join DOCS d on d.DOC_ID=b.DOC_ID"),
        QStringLiteral("  inner join ORGANIZATION o on 1=1"),
        QStringLiteral("  inner join DEPARTMENT dp on dp.DEP_ID=d.DEP_ID"),
        QStringLiteral("  left join RECIPE r on r.RECIPE_ID=b.RECIPE_ID"),
        QStringLiteral("  left join docitem di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  left join items i on i.IID=di.IID"),
        QStringLiteral("  left join MEDICINE md on md.MED_ID=i.MED_ID"),
        QStringLiteral("where d.CLOSEDATE between :ADATE and :ADATE+1"),
        QStringLiteral("  and d.SUBTYPE=40 and d.STATUS=2"),
        QStringLiteral("  and dp.NODE_ID+0 in (o.NODE_ID, o.KM_SNODE_ID)"),
        QStringLiteral("  and exists (select * from USERDEPS_V ud where ud.DEP_ID=d.dep_id and ud.SHOWONLY=0)"),
        QStringLiteral("  &BILLNO &MED_NAME &BARCODE"),
        QStringLiteral("group by d.DOC_ID, d.DOCNO, b.BILLSMENNO, d.CREATEDATE, d.CLOSEDATE, d.DOCDATE, d.USER_ID,"),
        QStringLiteral("  d.DEP_ID, b.PAYMENT, b.SALETYPE, b.DISCOUNT, d.PARTNER_ID, b.RECIPE_ID, r.RECIPE_TYPE"),
        QStringLiteral("&ASUM"),
        QStringLiteral("order by d.CREATEDATE desc")});
    qrMain->SetReadOnly(true);
    // The name columns come from dictionaries of other modules. If a module has not been created,
    // a null dataset is passed instead of reaching through its null pointer.
    AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    AddLookupIfLoaded(qrMain, "PaymentName", 60, dmSale ? dmSale->qrPayments : nullptr,
                      "PAYMENT_ID", "PAYMENT_NAME", "PAYMENT");
    AddLookupIfLoaded(qrMain, "UserName", 40, dmUsers ? dmUsers->qrUsers : nullptr,
                      "USER_ID", "USER_NAME", "USER_ID");
    AddLookupIfLoaded(qrMain, "AgentName", 250, dmPartners ? dmPartners->qrAgents : nullptr,
                      "PARTNER_ID", "PARTNER_NAME", "AGENT_ID");
    AddLookupIfLoaded(qrMain, "RecipeTypeName", 40, dmRecipe ? dmRecipe->qrRecipeType : nullptr,
                      "RECIPE_TYPE", "RECIPE_TYPE_NAME",
           "RECIPE_TYPE");
    // The parameters are read here and not in RefreshList, so a refresh started from the frame
    // uses them too.
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    qrMain->AfterOpen = [this](TDataSet&) { AfterOpenMain(); };

    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"DOC_ID", "Чек ИД", true}, {"BILLNO", "Чек №", true}, {"BILLSMENNO", "№ чека в смене", false},
        {"CLOSEDATE", "Дата чека", true}, {"SMENDATE", "Дата смены", false}, {"DepName", "Отдел", true},
        {"ASUM", "Сумма с учетом скидки", true}, {"RSUM", "Сумма розничная", false},
        {"DISCSUM", "Сумма скидки", false}, {"DISCOUNT", "Скидка %", false}, {"PCOUNT", "Число позиций", true},
        {"PaymentName", "Средство платежа", true}, {"UserName", "Кассир", true}, {"AGENT_ID", "Агент", false},
        {"AgentName", "Агент", false}, {"RECIPE_TYPE", "Тип рецепта", false},
        {"RecipeTypeName", "Тип рецепта", false}, {"HAS_TAGS", "Есть маркированные", false}});
    Grid()->SetFooterRowCount(0);
    // Bills holding marked goods show their image.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto marked = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("True"), QStringLiteral("HAS_TAGS"));
        marked->SetImageIndex(67);
        items.Add(std::move(marked));
    };

    // ---- the four boxes
    plParams->setFixedHeight(49);
    auto* lay = new QHBoxLayout(plParams);
    // The search is started through GuardDataSlot because it runs inside an event handler, and Qt
    // does not support exceptions that leave one.
    auto* enter = new TEnterFilter(this, [this] { GuardDataSlot([this] { RefreshList(); }); });
    // Each box is passed twice, once as the data control and once as the widget: binding and
    // caption belong to the first, the layout, object name and event filter to the second. The
    // calls below fix the order of the boxes from left to right.
    const auto box = [&](TDBControlEh* ed, QWidget* w, const char* name, const char* field, const char* caption) {
        w->setObjectName(QString::fromLatin1(name));
        ed->SetDataSource(dsParams);
        ed->SetDataField(QString::fromLatin1(field));
        // Enter starts the search while the focus is still in the box, so the entry cannot wait
        // for the box to be left before it goes into Params.
        ed->SetWriteAtOnce(true);
        ed->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        ed->ControlLabel()->SetVisible(true);
        lay->addWidget(ed->ControlLabel()->Label());
        lay->addWidget(w);
        w->installEventFilter(enter);
    };
    edCLOSEDATE = new TDBDateTimeEditEh(plParams);
    box(edCLOSEDATE, edCLOSEDATE, "edCLOSEDATE", "CLOSEDATE", "Дата чека");
    edBILLNO = new TDBNumberEditEh(plParams);
    box(edBILLNO, edBILLNO, "edBILLNO", "BILLNO", "Чек №");
    edBILLSUM = new TDBNumberEditEh(plParams);
    box(edBILLSUM, edBILLSUM, "edBILLSUM", "BILLSUM", "Сумма чека с уч скидки");
    edMED_NAME = new TDBEditEh(plParams);
    box(edMED_NAME, edMED_NAME, "edMED_NAME", "MED_NAME", "Название товара");
    for (TDBEditEh* ed : {edBILLNO, edBILLSUM, edMED_NAME})
        ed->setPlaceholderText(QStringLiteral("Не указано"));
    edCLOSEDATE->setSpecialValueText(QStringLiteral("Не указано"));
    // The same length as the MED_NAME field of Params.
    edMED_NAME->setMaxLength(120);
    lay->addStretch(1);

    // After the frame's own refresh: a search without a date is refused aloud.
    connect(frGrid->actRefresh, &QAction::triggered, this, [this] {
        // Qt calls slots in the order they were connected, so by now the frame's refresh is over.
        // Without a date the query found nothing, and this message tells the user why the list is
        // empty.
        GuardDataSlot([this] {
            if (Params->Active() && Params->FBN(u"CLOSEDATE")->IsNull()) {
                Beep(true);
                MessageBox(QMessageBox::Critical, QStringLiteral("Не указана дата чека"), QMessageBox::Ok);
            }
        });
    });
}

TfrmChoiceReturn::~TfrmChoiceReturn() = default;

// Starts with one fresh record that holds only the date. The record stays in insert mode until
// BeforeOpenMain completes it.
void TfrmChoiceReturn::LoadParams()
{
    Params->Close();
    Params->Open();
    Params->Append();
    // Most returns are of today's bills: the search opens on today.
    Params->FBN(u"CLOSEDATE")->SetValue(kel::Now().date());
}

void TfrmChoiceReturn::SaveParams() {}

// Goes through the action instead of reopening the query, so the frame's refresh and the check of
// the date both run.
void TfrmChoiceReturn::RefreshList() { frGrid->actRefresh->trigger(); }

// For 125 the text is "and (d.docno='125' or b.billsmenno=125)": the document number is compared
// as a string, the number within the shift as a number. Without a number the condition is left out
// and bills of all numbers are found.
QString TfrmChoiceReturn::BillNoMacro(std::optional<qint64> number)
{
    if (!number)
        return {};
    // Our own formatting of a 64-bit number: nothing typed reaches the statement.
    const QString n = QString::number(*number);
    return QStringLiteral("and (d.docno='") + n + QStringLiteral("' or b.billsmenno=") + n + u')';
}

// Filters on the same negated sum that the ASUM column shows, so the user enters the amount as he
// sees it. It has to be a having condition because the sum exists only after grouping. The decimal
// separator is always a point, as SQL requires, whatever the locale.
QString TfrmChoiceReturn::SumMacro(std::optional<Money> sum)
{
    if (!sum)
        return {};
    return QStringLiteral("having -sum(di.ASUM) = ") + sum->toString(4, u'.');
}

// "Vit_C 5%" becomes "%VIT\_C 5\%%": the signs the user typed match literally, and only the outer
// two act as wildcards. The backslash must stay the escape character named in the statement, and
// the capitals match the Upper() applied to the column there.
QString TfrmChoiceReturn::NameMask(const QString& name)
{
    QString escaped;
    for (const QChar c : name.toUpper()) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

void TfrmChoiceReturn::BeforeOpenMain()
{
    // A refresh may come before the boxes were ever filled; the search then runs with today's
    // date.
    if (!Params->Active())
        LoadParams();
    // Completes an edit still pending in the record before its fields are read.
    Params->CheckBrowseMode();
    const TField* date = Params->FBN(u"CLOSEDATE");
    const TField* number = Params->FBN(u"BILLNO");
    const TField* sum = Params->FBN(u"BILLSUM");
    const QString name = Params->FBN(u"MED_NAME")->AsString();
    // An empty field is passed as nullopt and not as 0, because 0 would be searched for as a
    // number.
    qrMain->SetMacro(QStringLiteral("BILLNO"), BillNoMacro(number->IsNull() ? std::nullopt : std::optional(number->AsLargeInt())));
    qrMain->SetMacro(QStringLiteral("ASUM"), SumMacro(sum->IsNull() ? std::nullopt : std::optional(sum->AsMoney())));
    // The typed name is bound, never pasted into the statement.
    qrMain->SetMacro(QStringLiteral("MED_NAME"), name.isEmpty() ? QString()
                                                    : QStringLiteral(" and Upper(md.med_name) like :MED_MASK escape '\\'"));
    qrMain->SetMacro(QStringLiteral("BARCODE"), QString());
    // Comes after the macros, which change the text and with it the set of parameters, and before
    // the values are set. MED_MASK exists only when the name condition was put in, hence the same
    // test on the name below.
    qrMain->Prepare();
    if (!name.isEmpty())
        qrMain->ParamByName(u"MED_MASK")->SetValue(NameMask(name));
    // A Null date makes the between condition unknown for each row, so the search returns no bills
    // rather than those of all dates.
    qrMain->ParamByName(u"ADATE")->SetValue(date->IsNull() ? QVariant() : QVariant(date->AsDate()));
}

void TfrmChoiceReturn::AfterOpenMain()
{
    // Formats are set after each opening, on the money fields of the opened query.
    for (TField* f : qrMain->FieldList())
        if (f->DataType() == ftBCD)
            f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    // An empty result leaves the widths and the focus as they are, so the user can correct his
    // entry in the box at once.
    if (!qrMain->IsEmpty()) {
        // The found bills in full, without asking for "Авто ширина".
        Grid()->OptimizeAllColsWidth(Grid()->View()->viewport()->width() > 0 ? Grid()->View()->viewport()->width() / 2 : 0);
        // With bills found, the focus moves from the box to the list, where the arrow keys choose
        // a bill. A window not yet visible is left alone.
        if (isVisible())
            Grid()->View()->setFocus();
    }
}

} // namespace kel::pos
