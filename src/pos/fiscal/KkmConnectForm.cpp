/*
 * Asks the cashier for the serial port and speed of the register. ExecDlg hands the question to an
 * installed hook, or else builds the dialog, fills the port list, puts the start values into the
 * one-record table the combo boxes are bound to, and copies the record back once it is confirmed.
 * Both hooks sit in function-local statics and are read anew at each run. Port names from either
 * source pass through SortPortNames, which orders them by NaturalLess.
 */
#include "KkmConnectForm.h"

#include "foundation/db/MemTable.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"

#include <QFormLayout>
#include <QSerialPortInfo>

#include <algorithm>
#include <memory>

namespace kel::pos {

namespace {

// Built at the first call, so a setter that runs during static initialisation already finds it
// constructed.
TKkmConnectExec& ConnectExecHook()
{
    static TKkmConnectExec hook;
    return hook;
}

TKkmPortLister& PortListerHook()
{
    static TKkmPortLister lister;
    return lister;
}

const QString kEmptyText = QStringLiteral("Не указано");

// Runs of digits compare as numbers (ttyS2 before ttyS10), everything else as text; the same
// whatever the locale.
bool NaturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            QStringView na = QStringView(a).mid(i, ei - i), nb = QStringView(b).mid(j, ej - j);
            // Stops at one digit, so a run of zeros such as 000 still compares as 0 instead of
            // becoming empty.
            while (na.size() > 1 && na.front() == u'0')
                na = na.mid(1);
            while (nb.size() > 1 && nb.front() == u'0')
                nb = nb.mid(1);
            // For ttyS2 and ttyS10 the runs are 2 and 10, one digit against two, so ttyS2 goes
            // first. Nothing is converted to an integer, so a long run of digits cannot overflow.
            if (na.size() != nb.size())
                return na.size() < nb.size();
            // With equal lengths, text order is number order.
            if (const int c = na.compare(nb); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here; the one with nothing left goes first, as ttyS before
    // ttyS1.
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // COM01 and COM1 match in every step above; plain text order then puts COM01 first, so
    // different names never count as equivalent in the sort.
    return a < b;
}

} // namespace

void SetKkmConnectExec(TKkmConnectExec exec) { ConnectExecHook() = std::move(exec); }

void SetKkmPortLister(TKkmPortLister lister) { PortListerHook() = std::move(lister); }

TfrmKkmConnect::TfrmKkmConnect(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmKkmConnect"));
    setWindowTitle(QStringLiteral("Подключение к ККМ"));

    Params = new TMemTable(this);
    Params->setObjectName(QStringLiteral("Params"));
    TField* port = Params->AddField(QStringLiteral("PORT"), ftWideString, 255);
    port->SetRequired(true);
    port->SetDisplayLabel(QStringLiteral("Порт"));
    TField* speed = Params->AddField(QStringLiteral("SPEED"), ftInteger);
    speed->SetRequired(true);
    speed->SetDisplayLabel(QStringLiteral("Скорость"));

    auto* form = new QFormLayout(CPanel);
    // Binds one combo box to a field of Params and adds its row. The caption is the field's
    // display label, so the fields have to be set up before this is called.
    const auto box = [this, form](const char* name, const char* field, const QString& caption) {
        auto* cb = new TDBComboBoxEh(CPanel);
        cb->setObjectName(QString::fromLatin1(name));
        cb->SetEmptyText(kEmptyText);
        cb->SetDataSource(dsData);
        cb->SetDataField(QString::fromLatin1(field));
        cb->ControlLabel()->SetCaption(caption);
        cb->ControlLabel()->SetVisible(true);
        form->addRow(cb->ControlLabel()->Label(), cb);
        return cb;
    };
    cbPORT = box("cbPORT", "PORT", port->DisplayLabel());
    cbSPEED = box("cbSPEED", "SPEED", speed->DisplayLabel());
    cbSPEED->SetItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                       QStringLiteral("57600"), QStringLiteral("115200")});
    cbPORT->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB00")) * 2);
    // The port is what the cashier came for.
    cbPORT->setFocus();
}

TfrmKkmConnect::~TfrmKkmConnect() = default;

QStringList TfrmKkmConnect::SystemPorts()
{
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << (info.systemLocation().isEmpty() ? info.portName() : info.systemLocation());
    return SortPortNames(ports);
}

QStringList TfrmKkmConnect::SortPortNames(QStringList names)
{
    // A null and an empty QString compare equal, so this drops both.
    names.removeAll(QString());
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return NaturalLess(a, b); });
    return names;
}

void TfrmKkmConnect::FillPortList()
{
    const TKkmPortLister& lister = PortListerHook();
    cbPORT->SetItems(lister ? SortPortNames(lister()) : SystemPorts());
}

bool TfrmKkmConnect::ExecDlg(QString& Port, int& Speed)
{
    if (const TKkmConnectExec& hook = ConnectExecHook())
        return hook(Port, Speed);
    // Freed as soon as it has closed; no deferred deletion can reach it while its loop runs.
    std::unique_ptr<TfrmKkmConnect> f(CreateForm<TfrmKkmConnect>());
    f->FillPortList();
    TMemTable* t = f->Params;
    t->Open();
    // The start values below need a current record to go into, hence the append before them.
    t->Append();
    if (Speed > 0)
        t->FBN(u"SPEED")->SetAsInteger(Speed);
    if (!Port.isEmpty())
        t->FBN(u"PORT")->SetAsString(Port);
    if (!f->Exec(t))
        return false;
    // Reached only after confirmation; a cancelled dialog returns above and leaves the caller's
    // values alone.
    Port = t->FBN(u"PORT")->AsString();
    Speed = t->FBN(u"SPEED")->AsInteger();
    return true;
}

} // namespace kel::pos
