/*
 * Lets the user enter a competitor's price for the goods of one bill line. Exec builds the form,
 * opens qrCompPrice on that line, puts the record into edit and hands the query to the inherited
 * dialog, whose editors reach it through dsData. The query reads through trRead and posts through
 * trWrite, with PR_KM_BILL_COMP_PRICE as its update procedure, and BeforePost checks that a filled
 * price has its competitor. The parameters must be set before Open, and a record must be there
 * before Edit.
 */
#include "CompPriceDlg.h"

#include "ListColumns.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>

#include <memory>

namespace kel::pos {

TfrmCompPriceDlg::TfrmCompPriceDlg(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmCompPriceDlg"));
    setWindowTitle(QStringLiteral("Ввод цены конкурента"));

    qrCompPrice = new TIBCQueryEx(this);
    qrCompPrice->setObjectName(QStringLiteral("qrCompPrice"));
    // The competitor's price is joined by bill and goods, not by line number, so two lines of a
    // bill with the same MED_ID show the same price. The outer join keeps a line with no recorded
    // price: COMP_PRICE and COMPETITOR are then Null and the dialog still opens.
    qrCompPrice->SetSQL(QStringList{
        QStringLiteral("select di.DOC_ID, md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, i.RPRICE,"),
        QStringLiteral("  p.COMP_PRICE, p.COMPETITOR"),
        QStringLiteral("from DOCITEM di"),
        QStringLiteral("  inner join ITEMS i on i.IID=di.IID"),
        QStringLiteral("  inner join MEDICINE md on md.MED_ID=i.MED_ID"),
        QStringLiteral("  left outer join BILL_COMP_PRICE p on p.DOC_ID=di.doc_id and p.MED_ID=i.MED_ID"),
        QStringLiteral("where di.DOC_ID=:doc_id and di.NUM=:num")});
    if (dmConnect) {
        qrCompPrice->SetConnection(dmConnect->Connect);
        qrCompPrice->SetTransaction(dmConnect->trRead);
        qrCompPrice->SetUpdateTransaction(dmConnect->trWrite);
    }
    AddLookupIfLoaded(qrCompPrice, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME",
                      "VENDOR_ID");
    AddLookupIfLoaded(qrCompPrice, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID",
                      "COUNTRY_NAME", "COUNTRY_ID");
    if (dmConnect && dmConnect->Connected()) {
        qrCompPrice->Prepare();
        qrCompPrice->SetUpdateProcName(QStringLiteral("PR_KM_BILL_COMP_PRICE"));
        SetDisplayLabels(qrCompPrice, {{"MED_NAME", "Товар"}, {"VendorName", "Производитель"},
                                       {"CountryName", "Страна"}, {"RPRICE", "Цена наша"},
                                       {"COMP_PRICE", "Цена конкурента"}, {"COMPETITOR", "Конкурент"}});
        // The results of FBN are used unchecked, so the query's fields must exist by now; this
        // belongs after Prepare, in the connected branch.
        TField* price = qrCompPrice->FBN(u"COMP_PRICE");
        price->SetMinValue(0.01);
        price->SetMaxValue(1000000);
        price->SetDisplayFormat(QStringLiteral("#,##0.00"));
        qrCompPrice->FBN(u"RPRICE")->SetDisplayFormat(QStringLiteral("#,##0.00"));
    }
    // A price names its competitor; an empty price goes as it is.
    qrCompPrice->BeforePost = [this](TDataSet& ds) {
        if (!ds.FBN(u"COMP_PRICE")->IsNull())
            CheckRequiredField(ds.FBN(u"COMPETITOR"), edCOMPETITOR);
    };

    auto* form = new QFormLayout(CPanel);
    // The deduced pointer type lets one helper set up both text and number editors and return each
    // with its own type.
    auto add = [&](auto* e, const char* name, const char* field, const char* caption) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    edMED_NAME = add(new TDBEditEh(CPanel), "edMED_NAME", "MED_NAME", "Товар");
    edVendorName = add(new TDBEditEh(CPanel), "edVendorName", "VendorName", "Производитель");
    edCountryName = add(new TDBEditEh(CPanel), "edCountryName", "CountryName", "Страна");
    edRPRICE = add(new TDBNumberEditEh(CPanel), "edRPRICE", "RPRICE", "Цена наша");
    edCOMP_PRICE = add(new TDBNumberEditEh(CPanel), "edCOMP_PRICE", "COMP_PRICE", "Цена конкурента");
    edCOMPETITOR = add(new TDBEditEh(CPanel), "edCOMPETITOR", "COMPETITOR", "Конкурент");
    edCOMPETITOR->setMaxLength(60);
    edMED_NAME->setMinimumWidth(360);
    Props->OnUpdate = [this](TfrmAnketaDb*) {
        SetReadOnly({edMED_NAME, edVendorName, edCountryName, edRPRICE}, true, false);
    };
}

TfrmCompPriceDlg::~TfrmCompPriceDlg() = default;

void TfrmCompPriceDlg::FormCreate()
{
    TfrmAnketaDb::FormCreate();
    // Editing starts at the competitor's price.
    FActiveControl = edCOMP_PRICE;
}

bool TfrmCompPriceDlg::Exec(int Num, qint64 DocID)
{
    std::unique_ptr<TfrmCompPriceDlg> f(CreateForm<TfrmCompPriceDlg>());
    TIBCQueryEx* q = f->qrCompPrice;
    // Declared after f and so destroyed before it: the query closes while the form still exists,
    // both on a normal return and when the throw below leaves the function.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { q->Close(); }
    } closer{q};
    q->Close();
    q->ParamByName(u"doc_id")->SetValue(DocID);
    q->ParamByName(u"num")->SetValue(Num);
    q->Open();
    if (q->IsEmpty())
        throw Exception(QStringLiteral("Строка %1 чека %2 не найдена").arg(Num).arg(DocID));
    q->Edit();
    // The qualified call is needed because this class's static Exec hides the inherited one.
    return f->TfrmAnketaDb::Exec(q);
}

} // namespace kel::pos
