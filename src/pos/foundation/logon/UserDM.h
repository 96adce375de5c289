#pragma once
// Users and rights: the right a user holds on a task (the smaller of the user's and the role's
// grants, cached for the logged-on employee), department and document rights, the user, role
// and task lists, and the management of database logins through an administrator connection.
//   dmUsers->CheckTaskRight(tskCloseSmen, urFull);     // EWarning "Нет полномочия "...". "
//   if (dmUsers->GetTaskRight(u"Возврат", pidPOS) == urNone) ...
#include "foundation/KelConst.h"
#include "foundation/dict/DicList.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kel::pos {

class TdmUsers : public QObject {
public:
    explicit TdmUsers(QObject* owner = nullptr);
    ~TdmUsers() override;

    TIBCQueryEx* qrUserRight;
    TIBCQueryEx* qrTaskByName;
    TIBCQueryEx* qrDocTask;
    TIBCQueryEx* qrDepRight;
    TIBCQueryEx* qrUsers;
    TIBCQueryEx* qrRoles;
    TIBCQueryEx* qrJobs;
    TIBCQueryEx* qrUserTypes;
    TIBCQueryEx* qrTasks;
    TIBCQueryEx* qrCategoryHidden;

    // userID -1: the logged-on employee. User id 0 is no employee: full right only when the
    // login is the database administrator, none otherwise.
    TUserRight GetTaskRight(int taskID, int userID = -1);
    // The task of that name in that program module; urFull when there is no such task.
    TUserRight GetTaskRight(const QString& taskName, int moduleID, int userID = -1);
    bool GetFullRight(int taskID);
    // The logged-on employee's right on a department; cached for the whole run.
    TUserRight GetDepRight(int depID);
    // The right on the task of a document type; urFull when the type names no task.
    TUserRight GetDocRight(int docType, int userID = -1);
    // EWarning "Нет полномочия "<task>"." when the right is below rightLevel.
    void CheckTaskRight(int taskID, TUserRight rightLevel);
    QString TaskName(int taskID);
    QString GetUserName(int userID);
    bool CategoryHidden(int category);
    void ClearRightCache();
    // Whether the connection's login is the database administrator (SYSDBA or RDB$ADMIN role).
    bool IsDbAdmin();

    // Database logins, through the administrator connection (closed again after each call).
    // A name must be a plain identifier (letters, digits, "_", "$", a letter first, at most 31).
    // The server administrator SYSDBA and the login the program runs under are refused
    // (EUserError, nothing changed).
    void CreateAlterUser(const QString& uname, const QString& pass);
    void DropUser(const QString& uname);
    // The administrator's password: KelDB.ini beside the program, section Db, key
    // AdminPassword, "Windmoles" when not set. Never logged or shown.
    static QString AdminPasswordSetting(const QString& iniFile = QStringLiteral("KelDB.ini"));
    void SetAdminPassword(const QString& password) { FAdminPassword = password; }

    // The login name in the form the statements use: upper case, in double quotes. Raises
    // EUserError for a name that is no plain identifier.
    static QString LoginIdent(const QString& uname);
    // A text literal: in apostrophes, its apostrophes doubled.
    static QString QuotedText(const QString& text);

private:
    void CheckManagedLogin(const QString& uname) const;
    void OpenAdminConnection();
    void RunAdmin(const std::function<void()>& work);

    std::unique_ptr<QHash<int, TUserRight>> FCache;
    std::unique_ptr<QHash<int, TUserRight>> FDepCache;
    std::optional<bool> FIsDbAdmin;
    TIBCConnection* FUConn = nullptr;
    TIBCTransaction* FUTr = nullptr;
    TIBCQuery* qrCreateUser = nullptr;
    TIBCQuery* qrGrantRole = nullptr;
    TIBCQuery* qrDropUser = nullptr;
    QString FAdminPassword;
};

extern TdmUsers* dmUsers;

} // namespace kel::pos
