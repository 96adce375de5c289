#pragma once
// The connection dialog of the Pirit driver ("Подключение к ККМ"): the cashier picks the serial
// port (the system's ports are offered, any typed name is taken) and the speed when the port
// cannot be opened. A record-edit dialog over a one-record table of PORT and SPEED.
//   QString port = stored;  int speed = 57600;
//   if (!TfrmKkmConnect::ExecDlg(port, speed)) throw Exception("Ошибка подключения к ККМ");
#include "uiframework/anketa/AnketaDb.h"

#include <QString>

#include <functional>

namespace kel::pos {

class TfrmKkmConnect : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmKkmConnect(QWidget* owner = nullptr);
    ~TfrmKkmConnect() override;

    // Runs the dialog with Port and Speed as its start values (Speed when above 0, Port when not
    // empty). True with both taken from the dialog; false, both unchanged, when cancelled.
    static bool ExecDlg(QString& Port, int& Speed);
};

// Tests answer the dialog in place of the cashier: ExecDlg then calls this instead of showing
// the window. An empty function brings the window back.
using TKkmConnectExec = std::function<bool(QString& Port, int& Speed)>;
void SetKkmConnectExec(TKkmConnectExec exec);

} // namespace kel::pos
