#pragma once
// The connection dialog of the Pirit driver ("Подключение к ККМ"): the cashier picks the serial
// port (the system's ports are offered, any typed name is taken) and the speed when the port
// cannot be opened. A record-edit dialog over a one-record table of PORT and SPEED.
//   QString port = stored;  int speed = 57600;
//   if (!TfrmKkmConnect::ExecDlg(port, speed)) throw Exception("Ошибка подключения к ККМ");
#include "uiframework/anketa/AnketaDb.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kel::pos {

class TMemTable;
class TDBComboBoxEh;

class TfrmKkmConnect : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmKkmConnect(QWidget* owner = nullptr);
    ~TfrmKkmConnect() override;

    // Runs the dialog with Port and Speed as its start values (Speed when above 0, Port when not
    // empty). True with both taken from the dialog; false, both unchanged, when cancelled. The
    // dialog is freed as soon as it has closed.
    static bool ExecDlg(QString& Port, int& Speed);

    // The serial ports of this computer by device name ("/dev/ttyS0", "/dev/ttyUSB0"), in
    // natural order (ttyS2 before ttyS10).
    static QStringList SystemPorts();
    // Port names in natural order, each once, empty names dropped.
    static QStringList SortPortNames(QStringList names);

    // The one-record table the dialog edits: PORT (text, up to 255 characters: device names are
    // longer than "COM1") and SPEED (integer), both required.
    TMemTable* Params;
    TDBComboBoxEh* cbPORT;
    TDBComboBoxEh* cbSPEED;

private:
    void FillPortList();
};

// Tests answer the dialog in place of the cashier: ExecDlg then calls this instead of showing
// the window. An empty function brings the window back.
using TKkmConnectExec = std::function<bool(QString& Port, int& Speed)>;
void SetKkmConnectExec(TKkmConnectExec exec);

// Where the dialog takes its port list from each time it runs (tests give their own names;
// the list is put in natural order); an empty function brings back SystemPorts.
using TKkmPortLister = std::function<QStringList()>;
void SetKkmPortLister(TKkmPortLister lister);

} // namespace kel::pos
