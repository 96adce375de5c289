/*
 * Reads one database row that joins the organisation, its integration settings and the logged-on
 * employee, and offers it in two ways. The constructor builds the query and ends with
 * RefreshParams, which reopens it and copies the most used values into the gl globals. The other
 * values stay in the open row and are fetched by component name through Field, which Str, Int and
 * Bool wrap with defaults. The connection object has to exist before construction, because the
 * query is bound to it only there.
 */
#include "ParamDM.h"

#include "foundation/db/Connect.h"

#include <QHash>

namespace kel::pos {

int glUserID = 0;
QString glUserName;
QString glUserLogin;
int glPredID = 0;
int glNodeID = 0;
bool glIsOffice = false;
int glOfficeID = 0;
TglParams* glParams = nullptr;

namespace {

// Component name of each field and its column.
const QHash<QString, QString>& fieldColumns()
{
    // Built on the first call and shared by later ones. Keys are stored in upper case, so Field
    // has to upper-case its argument too: "CliOn" becomes CLION and yields the column CLI_ON,
    // while asking for "CLI_ON" finds nothing, since that is a column and not a key.
    static const QHash<QString, QString> map = [] {
        const std::pair<const char*, const char*> pairs[] = {
            {"UserID", "USER_ID"}, {"UserName", "USER_NAME"}, {"UserLogin", "USERDB"}, {"PredID", "PRED_ID"},
            {"PredName", "PRED_NAME"}, {"NodeID", "NODE_ID"}, {"NodeName", "NODE_NAME"}, {"IsOffice", "ISOFFICE"},
            {"MedOnlyActive", "MED_ISACTIVE"}, {"MedBuildOff", "MED_BUILD_OFF"}, {"DocFixedDate", "FIXED_DATE"},
            {"CliOn", "CLI_ON"}, {"TovrepIntMan", "TOV_INTERVAL"}, {"ShortValidDate", "SHORT_VALID_DATE"},
            {"OverpriceRate", "OVERPRICE_RATE"}, {"WarnMaxPrice", "WARN_MAX_PRICE"}, {"WarnBrak", "WARN_BRAK"},
            {"WarnValidDate", "WARN_VALID_DATE"}, {"WarnWrongSupplier", "WARN_WRONG_SUPPLIER"},
            {"WarnOverprice", "WARN_OVERPRICE"}, {"UseLPrice", "USE_LPRICE"}, {"UseOPrice", "USE_OPRICE"},
            {"ItemVBARCODE", "ITEM_VBARCODE"}, {"OptPriceType", "OPTPRICETYPE"}, {"ORDER_ISACTIVE", "ORDER_ISACTIVE"},
            {"PricingMetod", "PRICING_METHOD"}, {"OfficeID", "OFFICE_ID"}, {"UAddr", "UADDR"}, {"INN", "INN"},
            {"KelDics", "KEL_DICS"}, {"AgentPrefix", "AGENT_PREFIX"}, {"ScoreOn", "SCORE_ON"},
            {"SupplyCtrlSum", "SUPPLY_CTRL_SUM"}, {"PrintFormCreator", "PRINT_FORM_CREATOR"},
            {"StopExpired", "KM_STOP_EXPIRED"}, {"DayMedsAuto", "DAYMEDS_AUTO"}, {"FinStartDate", "FIN_START"},
            {"FIN_PARTNERS_NODES", "FIN_PARTNERS_NODES"}, {"ProAptekaOn", "PRO_APTEKA_ON"},
            {"ComboPayOn", "COMBO_PAY_ON"}, {"AvansOn", "AVANS_ON"}, {"PosStartOffice", "POS_START_OFFICE"},
            {"ASNA_APT_ID", "ASNA_APT_ID"}, {"AsnaMarketing", "ASNA_MARKETING"},
            {"NO_PRINT_IID_HAS_TAG", "NO_PRINT_IID_HAS_TAG"}, {"TAG_MANUAL_INPUT", "TAG_MANUAL_INPUT"},
            {"RepriceCheckMaxPrice", "REPRICE_CHECK_MAX_PRICE"}};
        QHash<QString, QString> m;
        for (const auto& [name, column] : pairs)
            m.insert(QString::fromLatin1(name).toUpper(), QString::fromLatin1(column));
        return m;
    }();
    return map;
}

} // namespace

TglParams::TglParams(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("glParams"));
    // The first instance becomes the shared one and a second does not displace it, though the
    // second's RefreshParams still writes the same globals.
    if (!glParams)
        glParams = this;
    qrParams = new TIBCQueryEx(this);
    qrParams->setObjectName(QStringLiteral("qrParams"));
    if (dmConnect) {
        qrParams->SetConnection(dmConnect->Connect);
        qrParams->SetTransaction(dmConnect->trRead);
    }
    // A new parameter needs its column here and its pair in fieldColumns. The join to
    // CURRENTUSER_V is a left one so that a login with no employee still gets the organisation's
    // row: USER_ID is then null and glUserID becomes 0. The join to integration is an inner one,
    // so that table must hold a row or the select returns nothing.
    qrParams->SetSQL(QStringList{
        QStringLiteral("select u.USER_ID, u.USER_NAME, u.USERDB, "),
        QStringLiteral("  o.PRED_ID, o.NODE_ID, o.ISOFFICE, o.PRED_NAME, o.NODE_NAME, o.UADDR, o.INN, "),
        QStringLiteral("  o.MED_ISACTIVE, o.FIXED_DATE, o.CLI_ON,o.TOV_INTERVAL,"),
        QStringLiteral("  o.SHORT_VALID_DATE, o.OVERPRICE_RATE, "),
        QStringLiteral("  o.WARN_MAX_PRICE, o.WARN_BRAK, o.WARN_VALID_DATE, o.WARN_WRONG_SUPPLIER,"),
        QStringLiteral("  o.WARN_OVERPRICE, o.USE_LPRICE, o.USE_OPRICE,"),
        QStringLiteral("  o.ITEM_VBARCODE, o.OPTPRICETYPE,"),
        QStringLiteral("  o.ORDER_ISACTIVE,o.PRICING_METHOD,o.OFFICE_ID, o.MED_BUILD_OFF,"),
        QStringLiteral("  o.KEL_DICS, o.AGENT_PREFIX, o.SCORE_ON, o.SUPPLY_CTRL_SUM,"),
        QStringLiteral("  o.PRINT_FORM_CREATOR, o.KM_STOP_EXPIRED, o.DAYMEDS_AUTO,"),
        QStringLiteral("  o.FIN_START, o.FIN_PARTNERS_NODES,  "),
        QStringLiteral("  iif(i.PRO_INSTALL_POINT is null, False, True) as PRO_APTEKA_ON,"),
        QStringLiteral("  o.COMBO_PAY_ON, o.AVANS_ON, o.POS_START_OFFICE,"),
        QStringLiteral("  i.ASNA_APT_ID, i.ASNA_MARKETING,"),
        QStringLiteral("  o.NO_PRINT_IID_HAS_TAG,"),
        QStringLiteral("  o.TAG_MANUAL_INPUT,"),
        QStringLiteral("  o.REPRICE_CHECK_MAX_PRICE"),
        QStringLiteral("from ORGANIZATION o"),
        QStringLiteral("  inner join integration i on 1=1"),
        QStringLiteral("  left outer join CURRENTUSER_V u on 1=1")});
    RefreshParams();
}

TglParams::~TglParams()
{
    glUserName.clear();
    glUserLogin.clear();
    if (glParams == this)
        glParams = nullptr;
}

void TglParams::RefreshParams()
{
    // With the connection closed the globals keep their previous values; they are not reset to
    // zero.
    if (!dmConnect || !dmConnect->Connected())
        return;
    qrParams->Close();
    qrParams->Open();
    glUserID = Int(u"UserID");
    glUserName = Str(u"UserName");
    glUserLogin = Str(u"UserLogin");
    glPredID = Int(u"PredID");
    glNodeID = Int(u"NodeID");
    glIsOffice = Bool(u"IsOffice");
    glOfficeID = Int(u"OfficeID");
}

TField* TglParams::Field(QStringView componentName) const
{
    // A closed row and an unknown name both give null, so callers that use the pointer directly
    // must test it, as the three wrappers below do.
    if (!qrParams->Active())
        return nullptr;
    const auto it = fieldColumns().constFind(componentName.toString().toUpper());
    return it == fieldColumns().constEnd() ? nullptr : qrParams->FindField(*it);
}

QString TglParams::Str(QStringView name) const
{
    const TField* f = Field(name);
    return f ? f->AsString() : QString();
}

int TglParams::Int(QStringView name) const
{
    const TField* f = Field(name);
    // Null gives 0, just like a missing field, so the result cannot tell an unset value from a
    // stored zero.
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

bool TglParams::Bool(QStringView name) const
{
    const TField* f = Field(name);
    return f && !f->IsNull() && f->Value().toBool();
}

} // namespace kel::pos
