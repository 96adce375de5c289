/*
 * Plays the loyalty service's side of a workstation client, answering from a state of cards and
 * cheques kept in memory and mirrored in a JSON file. A call, from the client or from its office
 * object, goes first through Enter, which wipes the last outcome, records the call and may end it
 * with a planted fault. The method then works on the state, saves what it changed and leaves its
 * results in fields that the getters read. For a cheque the caller fills the lines first; Compute
 * spreads discount and points over them, and Book stores the cheque and moves the card's balance.
 */
#include "SimPOSProcessAX.h"

#include "foundation/KelExcept.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>
#include <cmath>
#include <unistd.h>

namespace kel::pos::test {

// ---------------------------------------------------------------- state

TSimCard* TSimAptekaState::FindCard(const QString& card)
{
    // A card stored as "ZS27700001" is found by "27700001" as well as by its full text, but one
    // stored without the prefix is not found by a number that has it. The first match wins. The
    // pointer leads into Cards, so it must not be kept across an append to that list.
    for (TSimCard& c : Cards)
        if (c.Card == card || c.Card.compare(QStringLiteral("ZS") + card, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// An empty number selects active cheques of any number; cancelled ones are left out either way.
QList<TSimCheque> TSimAptekaState::Active(const QString& chequeNum) const
{
    QList<TSimCheque> out;
    for (const TSimCheque& c : Cheques)
        if (c.State == u"active" && (chequeNum.isEmpty() || c.ChequeNum == chequeNum))
            out << c;
    return out;
}

// Enter stores a call as name, bracket, arguments, so the text before the first "(" is the name:
// "GetBalance(27700001)" counts for "GetBalance". The comparison is exact, and a name that is
// merely a beginning of another does not count.
int TSimAptekaState::CountOf(const QString& call) const
{
    int n = 0;
    for (const QString& c : Calls)
        if (c.section(u'(', 0, 0) == call)
            ++n;
    return n;
}

// The keys are a contract with FromJson: a field added here has to be read there under the same
// key, or it is lost at the next load. Dates go out as ISO text to the second; an invalid date
// becomes an empty string and reads back as invalid.
QJsonObject TSimAptekaState::ToJson() const
{
    QJsonArray cards, cheques;
    for (const TSimCard& c : Cards)
        cards.append(QJsonObject{{"card", c.Card}, {"phone", c.Phone}, {"last", c.LastName}, {"first", c.FirstName},
                                 {"middle", c.MiddleName}, {"email", c.Email},
                                 {"birthday", c.Birthday.toString(Qt::ISODate)}, {"gender", c.Gender},
                                 {"subscribe", c.Subscribe}, {"balance", c.Balance}, {"personal", c.PersonalMessage},
                                 {"cashier", c.CashierMessage}, {"cheque", c.ChequeMessage}});
    for (const TSimCheque& c : Cheques)
        cheques.append(QJsonObject{{"tran", c.TranID}, {"card", c.Card}, {"num", c.ChequeNum}, {"kind", c.Kind},
                                   {"state", c.State}, {"paid", c.Paid}, {"charged", c.Charged},
                                   {"processed", c.ProcessedDT}, {"summ", c.Summ}, {"disc", c.SummDiscounted},
                                   {"bonus", c.PaidByBonus}});
    QJsonObject faults;
    for (auto it = Faults.begin(); it != Faults.end(); ++it)
        faults.insert(it.key(), QJsonObject{{"code", it->Code}, {"msg", it->Msg}, {"count", it->Count}, {"throw", it->Throw}});
    QJsonObject pending;
    for (auto it = PendingSms.begin(); it != PendingSms.end(); ++it)
        pending.insert(it.key(), it.value());
    return {{"cards", cards}, {"cheques", cheques}, {"faults", faults}, {"killAt", KillAt}, {"sms", SmsCode},
            {"changeSms", ChangeNeedsSms}, {"connected", Connected}, {"rate", RatePercent}, {"lineDisc", LineDiscount},
            {"processed", Processed.toString(Qt::ISODate)}, {"next", NextTran},
            {"calls", QJsonArray::fromStringList(Calls)}, {"sent", QJsonArray::fromStringList(SentSms)},
            {"pending", pending}, {"change", PendingChange}, {"items", QJsonArray::fromStringList(ItemsSeen)}};
}

// A missing key or a value that is not an array gives an empty list.
static QStringList Strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// A key that is absent takes the fallback written beside it, where there is one, and otherwise an
// empty, zero or false value. For a fault that means a missing count reads as 0, which Enter never
// counts down.
TSimAptekaState TSimAptekaState::FromJson(const QJsonObject& o)
{
    TSimAptekaState s;
    for (const QJsonValue& v : o["cards"].toArray()) {
        const QJsonObject c = v.toObject();
        // The values are matched to the struct by position, so this order must follow the
        // declaration of TSimCard. Swapping two text fields there would still compile and load the
        // wrong data; the same holds for TSimCheque below.
        s.Cards << TSimCard{c["card"].toString(), c["phone"].toString(), c["last"].toString(), c["first"].toString(),
                            c["middle"].toString(), c["email"].toString(),
                            QDate::fromString(c["birthday"].toString(), Qt::ISODate), c["gender"].toInt(),
                            c["subscribe"].toInt(), c["balance"].toString(), c["personal"].toString(),
                            c["cashier"].toString(), c["cheque"].toString()};
    }
    for (const QJsonValue& v : o["cheques"].toArray()) {
        const QJsonObject c = v.toObject();
        s.Cheques << TSimCheque{c["tran"].toString(), c["card"].toString(), c["num"].toString(), c["kind"].toString(),
                                c["state"].toString(), c["paid"].toInt(), c["charged"].toInt(),
                                c["processed"].toString(), c["summ"].toString(), c["disc"].toString(),
                                c["bonus"].toString()};
    }
    const QJsonObject faults = o["faults"].toObject();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const QJsonObject f = it.value().toObject();
        s.Faults.insert(it.key(), TSimFault{f["code"].toInt(), f["msg"].toString(), f["count"].toInt(), f["throw"].toBool()});
    }
    s.KillAt = o["killAt"].toString();
    s.SmsCode = o["sms"].toString();
    s.ChangeNeedsSms = o["changeSms"].toBool();
    s.Connected = o["connected"].toBool(true);
    s.RatePercent = o["rate"].toInt(5);
    s.LineDiscount = o["lineDisc"].toString(QStringLiteral("0"));
    s.Processed = QDateTime::fromString(o["processed"].toString(), Qt::ISODate);
    s.NextTran = o["next"].toInt(1);
    s.Calls = Strings(o["calls"]);
    s.SentSms = Strings(o["sent"]);
    const QJsonObject pending = o["pending"].toObject();
    for (auto it = pending.begin(); it != pending.end(); ++it)
        s.PendingSms.insert(it.key(), it.value().toString());
    s.PendingChange = o["change"].toObject();
    s.ItemsSeen = Strings(o["items"]);
    return s;
}

void TSimAptekaState::Save(const QString& file) const
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a process killed
    // during the write leaves the previous state whole. An error in write also makes commit fail,
    // which is why only commit is checked.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Файл состояния %1 не записан").arg(file));
    f.write(QJsonDocument(ToJson()).toJson());
    if (!f.commit())
        throw Exception(QStringLiteral("Файл состояния %1 не записан").arg(file));
}

TSimAptekaState TSimAptekaState::Load(const QString& file)
{
    // A file that cannot be opened, as on a first run, gives a state with the class's own
    // defaults. Content that does not parse becomes an empty object instead and gets the fallbacks
    // of FromJson.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return FromJson(QJsonDocument::fromJson(f.readAll()).object());
}

// ---------------------------------------------------------------- cheque lines

namespace {

// The pair is flattened to "name=value" at once, because all that is done with it later is joining
// it into the ItemsSeen text.
class TAttr : public IExtAttribute {
public:
    void Init(const QString& Name, const QString& Value) override { Text = Name + QStringLiteral("=") + Value; }
    QString Text;
};

// Attributes are held through unique_ptr so that the raw pointers handed out stay valid when the
// vector grows.
class TAttrs : public IExtAttributes {
public:
    IExtAttribute* AddAttr() override
    {
        List.push_back(std::make_unique<TAttr>());
        return List.back().get();
    }
    std::vector<std::unique_ptr<TAttr>> List;
};

// The setters take what the caller knows about a line; Available, Curr and Bonus are answers that
// Compute writes, and they stay 0 until it has run.
class TItem : public IChequeItem {
public:
    void SetArticle(const QString& v) override { Article = v; }
    void SetArticleName(const QString& v) override { Name = v; }
    void SetPrice(double v) override { Price = v; }
    void SetQuantity(double v) override { Qty = v; }
    void SetDiscount(double v) override { Discount = v; }
    double AvailablePayment() const override { return Available; }
    double DiscountCurr() const override { return Curr; }
    double DiscountedBonus() const override { return Bonus; }
    IExtAttributes* ExtAttrs() override { return &Attrs; }
    QString Article, Name;
    double Price = 0, Qty = 0, Discount = 0, Available = 0, Curr = 0, Bonus = 0;
    TAttrs Attrs;
};

class TClientData : public IClientData {
public:
    // Assigning a fresh value empties the object in place, so a pointer got earlier from
    // ClientData still leads to it.
    void Clear() override { *this = TClientData(); }
    QString CardNumber() const override { return Card; }
    void SetCardNumber(const QString& v) override { Card = v; }
    void SetLastName(const QString& v) override { Last = v; }
    void SetFirstName(const QString& v) override { First = v; }
    void SetMiddleName(const QString& v) override { Middle = v; }
    void SetBirthday(double v) override { Birthday = v; }
    void SetGender(int v) override { Gender = v; }
    void SetMobile(const QString& v) override { Mobile = v; }
    void SetEmail(const QString& v) override { Email = v; }
    void SetSubscribeBySms(int v) override { Subscribe = v; }
    QString Card, Last, First, Middle, Mobile, Email;
    double Birthday = 0;
    int Gender = 0, Subscribe = 0;
};

// Read-only for the caller: GetBalance fills it from the card it has found.
class TContact : public IContactData2 {
public:
    QString PhoneNumber() const override { return Phone; }
    QString LastName() const override { return Last; }
    QString FirstName() const override { return First; }
    QString MiddleName() const override { return Middle; }
    double ContactBirthday() const override { return Birthday; }
    QString Email() const override { return Mail; }
    QString Phone, Last, First, Middle, Mail;
    double Birthday = 0;
};

class TContacts : public IContacts {
public:
    int Count() const override { return int(List.size()); }
    IClientData* Item(int i) override { return i >= 0 && i < Count() ? List[std::size_t(i)].get() : nullptr; }
    std::vector<std::unique_ptr<TClientData>> List;
};

} // namespace

// The client itself does not empty this list between cheques, so the caller must call Clear before
// entering the next one, or the old lines are computed again. Clear destroys the items, and
// pointers got from AddItem or Item end with them.
class TSimPOSProcessAX::TItems : public IChequeItems {
public:
    void Clear() override { List.clear(); }
    IChequeItem* AddItem() override
    {
        List.push_back(std::make_unique<TItem>());
        return List.back().get();
    }
    IChequeItem* Item(int i) override { return i >= 0 && i < int(List.size()) ? List[std::size_t(i)].get() : nullptr; }
    std::vector<std::unique_ptr<TItem>> List;
};

// Works on the owner's state but reports through its own error pair. The caller puts its input
// into Data before a call. The owner holds this object by unique_ptr, so the plain back pointer
// does not outlive it.
class TSimPOSProcessAX::TOffice : public IClientPrivOffice {
public:
    explicit TOffice(TSimPOSProcessAX* owner) : Owner(owner) {}
    IClientData* ClientData() override { return &Data; }
    IContactData2* ContactData() override { return &Contact; }
    // Looks for cards whose phone equals Data.Mobile exactly and fills in just the card number and
    // phone of each. A null result with ErrorCode 0 means nobody was found; with another code, a
    // planted fault answered. The list belongs to the office and is rebuilt by the next call.
    IContacts* FindContacts() override
    {
        ErrCode = 0;
        ErrText.clear();
        Found.List.clear();
        if (Fault(QStringLiteral("FindContacts"), Data.Mobile))
            return nullptr;
        for (const TSimCard& c : Owner->FState.Cards)
            if (c.Phone == Data.Mobile) {
                auto d = std::make_unique<TClientData>();
                d->Card = c.Card;
                d->Mobile = c.Phone;
                Found.List.push_back(std::move(d));
            }
        Owner->Save();
        return Found.List.empty() ? nullptr : &Found;
    }
    // The new data come from Data; the four parameters only go into the recorded call. Without the
    // SMS step the change reaches the card at once, otherwise it waits in the state for
    // VerifySMSCode.
    void ChangeData(const QString& UserName, const QString& UserCard, int R1, int R2) override
    {
        ErrCode = 0;
        ErrText.clear();
        if (Fault(QStringLiteral("ChangeData"), QStringLiteral("%1, %2, %3, %4, %5, %6, %7, %8, %9")
                                                   .arg(Data.Card, UserName, UserCard)
                                                   .arg(R1)
                                                   .arg(R2)
                                                   .arg(Data.Mobile, Data.First)
                                                   .arg(OleToDate(Data.Birthday).toString(Qt::ISODate))
                                                   .arg(Data.Gender)))
            return;
        const QJsonObject change{{"card", Data.Card}, {"last", Data.Last}, {"first", Data.First}, {"middle", Data.Middle},
                                 {"birthday", OleToDate(Data.Birthday).toString(Qt::ISODate)}, {"gender", Data.Gender},
                                 {"mobile", Data.Mobile}, {"email", Data.Email}, {"subscribe", Data.Subscribe}};
        if (Owner->FState.ChangeNeedsSms) {
            // There is one slot for a waiting change, so a second ChangeData replaces the first.
            // The code is filed under the new phone from Data, not the one on the card, and
            // VerifySMSCode must be given that same phone.
            Owner->FState.PendingChange = change;
            Owner->FState.PendingSms.insert(Data.Mobile, Owner->FState.SmsCode);
            Owner->FState.SentSms << Data.Mobile;
            ErrCode = -35;
            ErrText = QStringLiteral("Требуется подтверждение СМС кодом");
            Owner->Save();
            return;
        }
        Apply(change);
    }
    void VerifySMSCode(const QString& Phone, const QString& Code) override
    {
        ErrCode = 0;
        ErrText.clear();
        if (Fault(QStringLiteral("VerifySMSCode"), Phone + QStringLiteral(", ") + Code))
            return;
        // A refusal leaves both the code and the waiting change in place, so the caller can try
        // again.
        if (Owner->FState.PendingSms.value(Phone) != Code || Owner->FState.PendingChange.isEmpty()) {
            ErrCode = -36;
            ErrText = QStringLiteral("Неверный СМС код");
            Owner->Save();
            return;
        }
        Owner->FState.PendingSms.remove(Phone);
        // The change is copied out before the slot is emptied, and the slot is emptied before
        // Apply, whose single Save then writes the new card data and the finished confirmation
        // together.
        const QJsonObject change = Owner->FState.PendingChange;
        Owner->FState.PendingChange = {};
        Apply(change);
    }
    int ErrorCode() const override { return ErrCode; }
    QString ErrorText() const override { return ErrText; }

    // Enter reports a fault in the client's return code. It is moved here to the office's pair and
    // the client's is zeroed, so an office error shows up in ErrorCode alone. A throwing fault
    // passes straight through as an exception.
    bool Fault(const QString& call, const QString& args)
    {
        const bool failed = Owner->Enter(call, args);
        if (failed) {
            ErrCode = Owner->FReturnCode;
            ErrText = Owner->FReturnMsg;
            Owner->FReturnCode = 0;
            Owner->FReturnMsg.clear();
        }
        return failed;
    }
    // Updates the card, or adds it when the number is unknown. Balance and messages are not part
    // of a change: an existing card keeps its own, a new one starts with the defaults.
    void Apply(const QJsonObject& change)
    {
        TSimCard* c = Owner->FState.FindCard(change["card"].toString());
        if (!c) {
            Owner->FState.Cards << TSimCard{};
            // The pointer is taken after the append, since the append may move the list's storage.
            c = &Owner->FState.Cards.last();
            c->Card = change["card"].toString();
        }
        c->LastName = change["last"].toString();
        c->FirstName = change["first"].toString();
        c->MiddleName = change["middle"].toString();
        c->Birthday = QDate::fromString(change["birthday"].toString(), Qt::ISODate);
        c->Gender = change["gender"].toInt();
        c->Phone = change["mobile"].toString();
        c->Email = change["email"].toString();
        c->Subscribe = change["subscribe"].toInt();
        Owner->Save();
    }

    TSimPOSProcessAX* Owner;
    TClientData Data;
    TContact Contact;
    TContacts Found;
    int ErrCode = 0;
    QString ErrText;
};

// ---------------------------------------------------------------- the client

TSimPOSProcessAX::TSimPOSProcessAX(QString File)
    : FFile(std::move(File)), FState(TSimAptekaState::Load(FFile)), FItems(std::make_unique<TItems>()),
      FOffice(std::make_unique<TOffice>(this))
{
}

// Defined here because unique_ptr needs the complete TItems and TOffice to delete them, and the
// header only declares those classes.
TSimPOSProcessAX::~TSimPOSProcessAX() = default;

// With an empty file name the state lives in memory only.
void TSimPOSProcessAX::Save() const
{
    if (!FFile.isEmpty())
        FState.Save(FFile);
}

// The order matters: the call is recorded and saved before the process may die or a fault may
// answer, so the file shows the attempt in either case. Callers must return at once on true and
// leave the state as it is.
bool TSimPOSProcessAX::Enter(const QString& Call, const QString& Args)
{
    ResetOutcome();
    FState.Calls << Call + QStringLiteral("(") + Args + QStringLiteral(")");
    Save();
    // The count includes the call just recorded. With "MakeChequeCancel:1" the first cancel dies;
    // as Calls is read back from the file, the repeat after a restart is number 2 and goes
    // through. SIGKILL cannot be caught, so no destructor or handler runs, and the loop keeps this
    // thread from going on into the call.
    if (!FState.KillAt.isEmpty() && FState.KillAt == QStringLiteral("%1:%2").arg(Call).arg(FState.CountOf(Call))) {
        ::kill(::getpid(), SIGKILL);
        for (;;)
            ::pause();
    }
    auto it = FState.Faults.find(Call);
    if (it == FState.Faults.end())
        return false;
    // A copy, because erase below makes the iterator invalid while the code and text are still
    // needed. A fault with Count 2 goes to 1 on the first call and is erased on the second.
    const TSimFault f = *it;
    if (f.Count > 0 && --it->Count == 0)
        FState.Faults.erase(it);
    // Saved before the throw, so a used-up fault does not come back after a reload.
    Save();
    if (f.Throw)
        throw Exception(f.Msg);
    Fail(f.Code, f.Msg);
    return true;
}

void TSimPOSProcessAX::Fail(int Code, const QString& Msg)
{
    FReturnCode = Code;
    FReturnMsg = Msg;
}

// Runs at the start of office calls too, so a transaction id or bonus figure has to be read before
// the next call of either kind. The three card messages are not touched and stay as the last
// successful GetBalance left them.
void TSimPOSProcessAX::ResetOutcome()
{
    FReturnCode = 0;
    FReturnMsg.clear();
    FCharged.clear();
    FDiscounted.clear();
    FTranID.clear();
    FAvailable = 0;
    FOutDiscount = 0;
    FProcessed = {};
}

// Sums must use a point: "120.50" passes, "120,50" is refused with -10. This is stricter than the
// balance text, where a comma is accepted and converted.
bool TSimPOSProcessAX::ParseSum(const QString& Text, double& Value)
{
    bool ok = false;
    Value = Text.toDouble(&ok);   // the C locale: "." only
    if (!ok || Text.contains(u',')) {
        Fail(-10, QStringLiteral("Неверный формат суммы: %1").arg(Text));
        return false;
    }
    return true;
}

void TSimPOSProcessAX::SetIniFile(const QString& FileName, bool NeedDecode)
{
    // The file is not opened; the arguments are only recorded. The result of Enter can be ignored
    // since nothing follows, and a planted fault is still seen in ReturnCode.
    Enter(QStringLiteral("SetIniFile"), FileName + QStringLiteral(", ") + (NeedDecode ? QStringLiteral("true") : QStringLiteral("false")));
}

// Balance is emptied first, so a failed call cannot leave an older amount in the caller's
// variable. On success the text is passed on as stored, comma included, and the office's contact
// and the card messages are refreshed. Nothing in the state changes, so no further Save is needed.
void TSimPOSProcessAX::GetBalance(const QString& CardNumber, int& ErrCode, QString& ErrText, QString& Balance)
{
    Balance.clear();
    if (Enter(QStringLiteral("GetBalance"), CardNumber))
        return;
    const TSimCard* c = FState.FindCard(CardNumber);
    if (!c) {
        Fail(-1, QStringLiteral("Карта %1 не найдена").arg(CardNumber));
        ErrCode = FReturnCode;
        ErrText = FReturnMsg;
        return;
    }
    Balance = c->Balance;
    TContact& k = FOffice->Contact;
    k.Phone = c->Phone;
    k.Last = c->LastName;
    k.First = c->FirstName;
    k.Middle = c->MiddleName;
    k.Mail = c->Email;
    // An invalid birthday is passed as 0.
    k.Birthday = c->Birthday.isValid() ? DateToOle(c->Birthday) : 0;
    FPersonalMessage = c->PersonalMessage;
    FCashierMessage = c->CashierMessage;
    FChequeMessage = c->ChequeMessage;
}

// Pay is the most points to spend, given to the lines in order. Say LineDiscount is 10 and Pay
// 200, with lines of 2 x 100 less 5% and 1 x 50.50. The first is worth 190, leaves 180 after its
// discount and takes 180 points; the second has room for 40 but takes the last 20. With Discounted
// 240.50 the base is 240.50 - 20 - 200 = 20.50, and 5% of it rounds down to 1 point earned.
void TSimPOSProcessAX::Compute(double Discounted, int Pay)
{
    const double own = FState.LineDiscount.toDouble();
    double left = Pay;
    FState.ItemsSeen.clear();
    for (const auto& item : FItems->List) {
        const double amount = item->Price * item->Qty * (1 - item->Discount / 100);
        // Capped at the line's amount, so a discount larger than a cheap line cannot push it below
        // zero.
        item->Curr = std::min(own, amount);
        const double room = std::max(0.0, amount - item->Curr);
        // Rounded down to whole points, so Available and left stay whole numbers throughout.
        item->Available = std::min(left, std::floor(room));
        // A soft cheque shows what could be paid in Available but reports no points as spent on
        // the line.
        item->Bonus = FSoft ? 0 : item->Available;
        left -= item->Available;
        // Adds to the total from zero, which holds only because Enter has reset it earlier in the
        // same call.
        FOutDiscount += item->Curr;
        QStringList attrs;
        for (const auto& a : item->Attrs.List)
            attrs << a->Text;
        FState.ItemsSeen << QStringLiteral("%1|%2|%3|%4|%5|%6")
                                .arg(item->Article, item->Name)
                                .arg(item->Price)
                                .arg(item->Qty)
                                .arg(item->Discount)
                                .arg(attrs.join(u','));
    }
    // The points actually placed, which is less than Pay when the lines have no room for them;
    // with no lines it is 0.
    FAvailable = Pay - left;
    const double base = std::max(0.0, Discounted - FOutDiscount - FAvailable);
    FCharged = QString::number(int(std::floor(base * FState.RatePercent / 100)));
    FDiscounted = QString::number(int(FAvailable));
}

// A real cheque is kept with its transaction; the card's balance follows it.
static void Book(TSimAptekaState& s, TSimCard* card, TSimCheque cheque, QString& tranId, QDateTime& processed)
{
    // NextTran is part of the saved state, so numbering goes on after a restart. Nothing is
    // written to the file here: the caller must Save afterwards.
    cheque.TranID = QStringLiteral("T%1").arg(s.NextTran++);
    cheque.State = QStringLiteral("active");
    cheque.ProcessedDT = s.Processed.toString(Qt::ISODate);
    // A return may arrive with a card that is not found; the cheque is then still stored, without
    // any balance to move.
    if (card) {
        // Balances are counted in whole points: "120,75" is taken as 120, and a sale that spends
        // 100 and earns 1 leaves "21". A return carries negative figures, so the same formula
        // gives 21 + 100 - 1 = 120.
        const int balance = int(card->Balance.replace(u',', u'.').toDouble());
        card->Balance = QString::number(balance - cheque.Paid + cheque.Charged);
    }
    s.Cheques << cheque;
    tranId = cheque.TranID;
    processed = s.Processed;
}

// A cheque that only earns points, hence Pay 0 for Compute. A soft one gets the same figures with
// the id "SOFT", but no cheque is stored and the balance stays.
void TSimPOSProcessAX::MakeChequeWithBonusCount(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                                const QString& sChequeNum, const QString& sSumm,
                                                const QString& sSummDiscounted)
{
    if (Enter(QStringLiteral("MakeChequeWithBonusCount"),
              QStringLiteral("%1, %2, %3, %4, %5").arg(CardNumber, sChequeNum, sSumm, sSummDiscounted,
                                                       FSoft ? QStringLiteral("soft") : QStringLiteral("real"))))
        return;
    double summ = 0, disc = 0;
    // The full sum is parsed just to check its format; the points are computed from the discounted
    // one.
    if (!ParseSum(sSumm, summ) || !ParseSum(sSummDiscounted, disc))
        return;
    TSimCard* card = FState.FindCard(CardNumber);
    if (!card) {
        Fail(-1, QStringLiteral("Карта %1 не найдена").arg(CardNumber));
        return;
    }
    Compute(disc, 0);
    FProcessed = FState.Processed;
    if (!FSoft)
        Book(FState, card, {{}, CardNumber, sChequeNum, QStringLiteral("sale"), {}, 0, FCharged.toInt(), {}, sSumm,
                            sSummDiscounted, {}},
             FTranID, FProcessed);
    else
        FTranID = QStringLiteral("SOFT");
    // Needed for a soft cheque as well, since Compute has rewritten ItemsSeen.
    Save();
    ErrCode = FReturnCode;
    ErrText = FReturnMsg;
}

void TSimPOSProcessAX::MakeChequeWithBonusDiscount(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                                   const QString& sChequeNum, const QString& sSumm,
                                                   const QString& sSummDiscounted, const QString& sPaidByBonus)
{
    if (Enter(QStringLiteral("MakeChequeWithBonusDiscount"),
              QStringLiteral("%1, %2, %3, %4, %5, %6")
                  .arg(CardNumber, sChequeNum, sSumm, sSummDiscounted, sPaidByBonus,
                       FSoft ? QStringLiteral("soft") : QStringLiteral("real"))))
        return;
    double summ = 0, disc = 0, limit = 0;
    if (!ParseSum(sSumm, summ) || !ParseSum(sSummDiscounted, disc) || !ParseSum(sPaidByBonus, limit))
        return;
    TSimCard* card = FState.FindCard(CardNumber);
    if (!card) {
        Fail(-1, QStringLiteral("Карта %1 не найдена").arg(CardNumber));
        return;
    }
    // Works on a copy, because replace changes the string in place and a soft cheque must leave
    // the card as it was.
    const int balance = int(QString(card->Balance).replace(u',', u'.').toDouble());
    // The smallest of the three limits in whole points, never below zero: a limit of 200, a
    // balance of "120,75" and a discounted sum of 150.90 give 120.
    const int pay = std::max(0, std::min({int(limit), balance, int(std::floor(disc))}));
    Compute(disc, pay);
    FProcessed = FState.Processed;
    // The points booked are FAvailable, what the lines took, and not pay, so the balance falls by
    // exactly what was spread over the lines. The limit asked for is kept as text in the cheque.
    if (!FSoft)
        Book(FState, card, {{}, CardNumber, sChequeNum, QStringLiteral("sale"), {}, int(FAvailable), FCharged.toInt(), {},
                            sSumm, sSummDiscounted, sPaidByBonus},
             FTranID, FProcessed);
    else
        FTranID = QStringLiteral("SOFT");
    Save();
    ErrCode = FReturnCode;
    ErrText = FReturnMsg;
}

void TSimPOSProcessAX::MakeReturnRRNCheque(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                           const QString& sChequeNum, const QString& sChequeNumRRN,
                                           const QDateTime& ProcessedDT, double Summ, double SummDiscounted,
                                           double PaidByBonus)
{
    if (Enter(QStringLiteral("MakeReturnRRNCheque"), QStringLiteral("%1, %2, %3, %4, %5, %6, %7")
                                                         .arg(CardNumber, sChequeNum, sChequeNumRRN,
                                                              ProcessedDT.toString(Qt::ISODate))
                                                         .arg(Summ, 0, 'f', 2)
                                                         .arg(SummDiscounted, 0, 'f', 2)
                                                         .arg(PaidByBonus, 0, 'f', 2)))
        return;
    // The sale is found by its number and processing time.
    const TSimCheque* sale = nullptr;
    // The loop does not stop at a match, so of several equal sales the latest counts. Stored times
    // have no milliseconds, and a passed time that has them does not match.
    for (const TSimCheque& c : FState.Cheques)
        if (c.Kind == u"sale" && c.State == u"active" && c.ChequeNum == sChequeNumRRN
            && QDateTime::fromString(c.ProcessedDT, Qt::ISODate) == ProcessedDT)
            sale = &c;
    if (!sale) {
        Fail(-4, QStringLiteral("Чек продажи %1 от %2 не найден").arg(sChequeNumRRN, ProcessedDT.toString(Qt::ISODate)));
        ErrCode = FReturnCode;
        ErrText = FReturnMsg;
        Save();
        return;
    }
    // The points come from the sale, with their signs turned, and not from the sums passed in.
    // Everything needed is read from sale before Book, whose append to Cheques may move the
    // storage it points into.
    TSimCheque back{{}, CardNumber, sChequeNum, QStringLiteral("return"), {}, -sale->Paid, -sale->Charged, {},
                    QString::number(Summ, 'f', 2), QString::number(SummDiscounted, 'f', 2), {}};
    FCharged = QString::number(-sale->Charged);
    FDiscounted = QString::number(-sale->Paid);
    Book(FState, FState.FindCard(CardNumber), back, FTranID, FProcessed);
    Save();
}

// The transaction id and the cheque number must both match an active cheque. The card is taken
// from that cheque; CardNumber is only recorded.
void TSimPOSProcessAX::MakeChequeCancel(const QString& CardNumber, int& ErrCode, QString& ErrText,
                                        const QString& sChequeNum, const QString& sTransactionID)
{
    if (Enter(QStringLiteral("MakeChequeCancel"), QStringLiteral("%1, %2, %3").arg(CardNumber, sChequeNum, sTransactionID)))
        return;
    for (TSimCheque& c : FState.Cheques)
        if (c.TranID == sTransactionID && c.State == u"active" && c.ChequeNum == sChequeNum) {
            // The cheque stays in the list under its new state, so a second cancel of the same
            // transaction finds nothing active and answers -2.
            c.State = QStringLiteral("cancelled");
            if (TSimCard* card = FState.FindCard(c.Card)) {
                const int balance = int(card->Balance.replace(u',', u'.').toDouble());
                // The reverse of Book: after a sale that spent 100 and earned 1, a balance of 21
                // goes back to 120.
                card->Balance = QString::number(balance + c.Paid - c.Charged);
            }
            FTranID = sTransactionID;
            Save();
            return;
        }
    Fail(-2, QStringLiteral("Транзакция %1 не найдена").arg(sTransactionID));
    ErrCode = FReturnCode;
    ErrText = FReturnMsg;
    Save();
}

// Pending codes are shared with the office's client change and kept per phone, so a repeated
// request replaces the entry, while SentSms gains one line for each message.
void TSimPOSProcessAX::RequestSMSValidationCode(const QString& MobilePhone)
{
    if (Enter(QStringLiteral("RequestSMSValidationCode"), MobilePhone))
        return;
    FState.PendingSms.insert(MobilePhone, FState.SmsCode);
    FState.SentSms << MobilePhone;
    Save();
}

void TSimPOSProcessAX::SetSMSValidationCode(const QString& MobilePhone, const QString& ValidationCode)
{
    if (Enter(QStringLiteral("SetSMSValidationCode"), MobilePhone + QStringLiteral(", ") + ValidationCode))
        return;
    // The contains test comes first because value gives an empty string for an unknown phone,
    // which would equal an empty code. A wrong code leaves the entry for another try; a right one
    // is used up.
    if (!FState.PendingSms.contains(MobilePhone) || FState.PendingSms.value(MobilePhone) != ValidationCode) {
        Fail(-3, QStringLiteral("Неверный код подтверждения"));
        Save();
        return;
    }
    FState.PendingSms.remove(MobilePhone);
    Save();
}

// The client keeps ownership of both the lines and the office, so these pointers are good only as
// long as it lives.
IChequeItems* TSimPOSProcessAX::Items() { return FItems.get(); }

IClientPrivOffice* TSimPOSProcessAX::ClientPrivOffice() { return FOffice.get(); }

} // namespace kel::pos::test
