#pragma once
// The employee logon: opens the main connection under the employee's own database login, checks
// that he is an employee, offers offline work on the register's local file when the server
// cannot be reached, and then runs the program-file update check. Runs while the module is made.
//   new TdmLogon(app);   // returns after a successful logon, else ECloseApp/ECloseAppSilent/fatal
// Neither the password nor a badge is ever logged.
#include "foundation/db/IBCQuery.h"

#include <QObject>

#include <functional>

namespace kel::pos {

class TdmLogon : public QObject {
public:
    // Asks for the name and password: the start-up window's Exec by default.
    using TLogonPrompt = std::function<bool(const QString& dbName, QString& userName, QString& pass)>;
    // The check after a successful logon (the program-file update), set by the program.
    using TAfterLogon = std::function<void()>;

    // Performs the logon (Logon) unless told not to.
    explicit TdmLogon(QObject* owner = nullptr, bool logonAtCreate = true);
    ~TdmLogon() override;

    TIBCQuery* qrCurUser;

    void Logon();

    static void SetPrompt(TLogonPrompt prompt);
    static void SetAfterLogon(TAfterLogon afterLogon);
    // The KelDB.ini the database name is read from; empty (the default) means the one beside
    // the program.
    static void SetIniFile(const QString& iniFile);

    // Puts a database name as KelDB.ini gives it on the connection: "host/port:path" or
    // "host:path" names a server, anything else a file for the embedded engine.
    static void SetDatabaseName(TIBCConnection& connection, const QString& name);

    // The text shown for a right the server refused the employee ("no permission for EXECUTE
    // access to PROCEDURE PR_NODE_FIRM_ID"): what was refused, in Russian; empty for any other
    // error.
    static QString RefusedRightText(const EFbError& e, const QString& userName);
    // Whether the server refused a right; what it refused in Russian ("чтение таблицы KM_SMEN"),
    // empty when its text names nothing.
    static bool IsRefusedRight(const EFbError& e);
    static QString RefusedAccess(const EFbError& e);

private:
    bool Prompt(const QString& dbName, QString& userName, QString& pass);
    // From the logon on, a right the server refuses the employee is shown in Russian (the
    // server's text in the details), offline as the register's own file's refusal with its
    // remedy; while the start runs it ends the program, since every module after it would be
    // refused the same way.
    void WatchRefusedRights(TIBCConnection& connection);
    bool FWatching = false;
};

extern TdmLogon* dmLogon;

// The messages of the logon.
inline const QString SConnectError = QStringLiteral("Ошибка подключения к БД:\r\n");
inline const QString SLogonErrorLog = QStringLiteral("Ошибка входа: ");
inline const QString SLogonCancel = QStringLiteral("Отказ сотрудника от входа");
inline const QString SLogonAttempts = QStringLiteral("Превышено количество попыток входа!");
inline const QString SUserLocked = QStringLiteral(
    "Сотрудник %1 блокирован или незарегистрирован в БД. Попробуйте войти под другим именем.");
inline const QString SUserLockedMarker = QStringLiteral("user locked");
inline const QString SOfflineQuestion =
    QStringLiteral("Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?");
inline const QString SRefusedRight = QStringLiteral(
    "Сотруднику %1 не дано право на %2 в базе данных. Обратитесь к администратору базы данных.");
inline const QString SRefusedRightUnknown =
    QStringLiteral("Сотруднику %1 не хватает прав в базе данных. Обратитесь к администратору базы данных.");
inline const QString SWrongLogin = QStringLiteral(
    "Ошибка подключения к БД:  Неправильное имя сотрудника или пароль.\r\n"
    "Проверьте текущий язык (EN), режим CapsLock (выкл) и попробуйте еще раз.");

} // namespace kel::pos
