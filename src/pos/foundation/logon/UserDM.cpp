/*
 * Answers what an employee may do and manages database logins. Questions by task name or document
 * type are first turned into a task id and then go through GetTaskRight, which reads the grants
 * and remembers the answer for the logged-on employee; department rights have their own query and
 * cache. TglParams must be loaded before this object is built, because the constructor already
 * asks for a right and the answer depends on glUserID. Logins are changed over a second connection
 * that RunAdmin opens, commits and closes around each piece of work.
 */
#include "UserDM.h"

#include "ParamDM.h"
#include "foundation/dict/DicList.h"
#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmBase.h"

#include <QRegularExpression>

namespace kel::pos {

TdmUsers* dmUsers = nullptr;

namespace {

// SHOWONLY is a restriction, so it reads inverted: 0 gives urFull, 1 gives urPartial, and null
// gives urNone.
TUserRight rightOfShowOnly(const TField* f)
{
    if (f->IsNull())
        return urNone;
    return f->Value().toBool() ? urPartial : urFull;
}

} // namespace

TdmUsers::TdmUsers(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmUsers"));
    if (!dmUsers)
        dmUsers = this;
    // Read from the ini file once, here; SetAdminPassword replaces it for later openings of the
    // administrator connection.
    FAdminPassword = AdminPasswordSetting();
    // Looks at the user's own grants and those of the user's role together, and min picks the less
    // restricted one. With SHOWONLY 1 for the user and 0 for the role the result is 0, which is a
    // full right.
    qrUserRight = NewDicQuery(this, QStringLiteral("qrUserRight"), {
        QStringLiteral("select min(t.SHOWONLY) as showonly"),
        QStringLiteral("from USERS u, USERTASKS t"),
        QStringLiteral("where  u.user_id=:user_id"),
        QStringLiteral("  and t.USER_ID in (u.USER_ID, u.ROLE_ID)"),
        QStringLiteral("  and t.TASK_ID=:task_id")});
    qrTaskByName = NewDicQuery(this, QStringLiteral("qrTaskByName"), {
        QStringLiteral("select t.TASK_ID"), QStringLiteral("from tasks t"),
        QStringLiteral("where t.TASK_NAME=:task_name"), QStringLiteral("and t.MODULE_ID=:module_id")});
    qrDocTask = NewDicQuery(this, QStringLiteral("qrDocTask"), {
        QStringLiteral("select dt.TASK_ID"), QStringLiteral("from DOCTYPES dt"), QStringLiteral("where dt.DOCTYPE=:doctype")});
    // There is no user parameter: the view decides whose departments are listed, which is why
    // GetDepRight takes no userID.
    qrDepRight = NewDicQuery(this, QStringLiteral("qrDepRight"), {
        QStringLiteral("select ud.SHOWONLY "), QStringLiteral("from USERDEPS_V ud "), QStringLiteral("where ud.DEP_ID=:dep_id")});
    // USERTYPE separates users (1) from roles (2) in the same table, as the captions in
    // qrUserTypes show. GetUserName searches this list, so the id of a role gives an empty name.
    qrUsers = NewDicQuery(this, QStringLiteral("qrUsers"), {
        QStringLiteral("select u.USER_ID, u.USER_NAME, u.TABLE_NUM"), QStringLiteral("from users u"),
        QStringLiteral("where u.USERTYPE=1"), QStringLiteral("order by 2")});
    qrRoles = NewDicQuery(this, QStringLiteral("qrRoles"), {
        QStringLiteral("select u.USER_ID, u.USER_NAME"), QStringLiteral("from users u"),
        QStringLiteral("where u.USERTYPE=2"), QStringLiteral("order by 2")});
    qrJobs = NewDicQuery(this, QStringLiteral("qrJobs"), {
        QStringLiteral("select j.*"), QStringLiteral("from JOBS j"), QStringLiteral("order by j.JOB_NAME")});
    qrUserTypes = NewDicQuery(this, QStringLiteral("qrUserTypes"), {
        QStringLiteral("select 1 as USERTYPE, cast('Пользователь' as varchar(20)) as TYPE_NAME from DUAL"),
        QStringLiteral("union all select 2, 'Роль' from DUAL"),
        QStringLiteral("union all select 0, 'Система' from DUAL"),
        QStringLiteral("order by 2")});
    qrTasks = NewDicQuery(this, QStringLiteral("qrTasks"), {
        QStringLiteral("select t.TASK_ID, t.TASK_NAME"), QStringLiteral("from TASKS t"), QStringLiteral("order by 1")});
    qrCategoryHidden = NewDicQuery(this, QStringLiteral("qrCategoryHidden"), {
        QStringLiteral("select c.CATEGORY"), QStringLiteral("from TASK_CATEGORY c"), QStringLiteral("where c.VISIBLE=0")});

    // Without a connection the queries exist but stay closed, so TaskName and GetUserName return
    // empty strings and the dictionary list gets no references.
    if (!dmConnect || !dmConnect->Connected())
        return;
    for (TIBCQueryEx* q : {qrJobs, qrRoles, qrUserTypes, qrUsers, qrCategoryHidden, qrTasks})
        q->Open();
    DicList()->AddRef(dcJob, qrJobs);
    DicList()->AddRefs(dcUser, {qrUsers, qrRoles});
    // Runs qrUserRight through GetTaskRight, so it has to follow the creation of the queries.
    SetSaveFormProfileRight(GetFullRight(tskSaveFormProfile));
}

TdmUsers::~TdmUsers()
{
    ClearRightCache();
    if (dmUsers == this)
        dmUsers = nullptr;
}

bool TdmUsers::IsDbAdmin()
{
    // The answer is kept until ClearRightCache. The false returned without a connection is not
    // stored, so the question is asked again once there is one.
    if (!FIsDbAdmin) {
        if (!dmConnect || !dmConnect->Connected())
            return false;
        TIBCQuery q;
        q.SetConnection(dmConnect->Connect);
        q.SetTransaction(dmConnect->trRead);
        // RDB$DATABASE is Firebird's one-row system table, used here only to get the two context
        // values back as a single row.
        q.SetSQL(QStringLiteral("select current_user as U, current_role as R from RDB$DATABASE"));
        q.Open();
        const QString user = q.FBN(u"U")->AsString().trimmed();
        const QString role = q.FBN(u"R")->AsString().trimmed();
        q.Close();
        FIsDbAdmin = user.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0
                     || role.compare(QLatin1String("RDB$ADMIN"), Qt::CaseInsensitive) == 0;
    }
    return *FIsDbAdmin;
}

TUserRight TdmUsers::GetTaskRight(int taskID, int userID)
{
    if (userID == -1)
        userID = glUserID;
    // No employee row: the administrator may do everything, any other login nothing.
    if (userID == 0)
        return IsDbAdmin() ? urFull : urNone;
    const bool own = userID == glUserID;
    // The cache is keyed by task alone, so it holds only the logged-on employee's rights; rights
    // of other users are queried every time. If glUserID comes to mean another employee,
    // ClearRightCache must be called, or the earlier one's rights are returned.
    if (own && FCache) {
        const auto it = FCache->constFind(taskID);
        if (it != FCache->constEnd())
            return *it;
    }
    qrUserRight->Close();
    qrUserRight->OpenWP({userID, taskID});
    // An aggregate without grouping returns a row even when no grant matches, so a missing grant
    // normally arrives as a null value and not as an empty result. Both mean urNone.
    const TUserRight right = qrUserRight->IsEmpty() ? urNone : rightOfShowOnly(qrUserRight->Fields(0));
    qrUserRight->Close();
    if (own) {
        if (!FCache)
            FCache = std::make_unique<QHash<int, TUserRight>>();
        FCache->insert(taskID, right);
    }
    return right;
}

TUserRight TdmUsers::GetTaskRight(const QString& taskName, int moduleID, int userID)
{
    qrTaskByName->Close();
    qrTaskByName->OpenWP({taskName, moduleID});
    const bool found = !qrTaskByName->IsEmpty() && !qrTaskByName->Fields(0)->IsNull();
    // The id is copied out before the query is closed.
    const int taskID = found ? qrTaskByName->Fields(0)->AsInteger() : 0;
    qrTaskByName->Close();
    // A name not found in the task table is unrestricted, whereas a known task without a grant
    // gives urNone in the overload above. A misspelt name therefore grants everything.
    return found ? GetTaskRight(taskID, userID) : urFull;
}

bool TdmUsers::GetFullRight(int taskID) { return GetTaskRight(taskID) == urFull; }

TUserRight TdmUsers::GetDepRight(int depID)
{
    if (FDepCache) {
        const auto it = FDepCache->constFind(depID);
        if (it != FDepCache->constEnd())
            return *it;
    }
    qrDepRight->Close();
    qrDepRight->OpenWP({depID});
    const TUserRight right = qrDepRight->IsEmpty() ? urNone : rightOfShowOnly(qrDepRight->Fields(0));
    qrDepRight->Close();
    // The cache is created on the first answer, and urNone is stored like any other right, so a
    // department without a grant is not queried again.
    if (!FDepCache)
        FDepCache = std::make_unique<QHash<int, TUserRight>>();
    FDepCache->insert(depID, right);
    return right;
}

TUserRight TdmUsers::GetDocRight(int docType, int userID)
{
    qrDocTask->Close();
    qrDocTask->OpenWP({docType});
    const bool hasTask = !qrDocTask->IsEmpty() && !qrDocTask->Fields(0)->IsNull();
    const int taskID = hasTask ? qrDocTask->Fields(0)->AsInteger() : 0;
    qrDocTask->Close();
    // DOCTYPES may hold no row for the type or a null TASK_ID; both leave the document
    // unrestricted.
    return hasTask ? GetTaskRight(taskID, userID) : urFull;
}

void TdmUsers::CheckTaskRight(int taskID, TUserRight rightLevel)
{
    // Relies on the TUserRight values ascending from urNone through urPartial to urFull: urPartial
    // passes a check for urPartial and fails one for urFull.
    if (GetTaskRight(taskID) < rightLevel)
        throw EWarning(QStringLiteral("Нет полномочия \"%1\".").arg(TaskName(taskID)));
}

QString TdmUsers::TaskName(int taskID)
{
    if (!qrTasks->Active())
        return {};
    const QVariant v = qrTasks->Lookup(QStringLiteral("TASK_ID"), taskID, QStringLiteral("TASK_NAME"));
    return v.isNull() ? QString() : v.toString();
}

QString TdmUsers::GetUserName(int userID)
{
    if (userID == 0 || !qrUsers->Active())
        return {};
    const QVariant v = qrUsers->Lookup(QStringLiteral("USER_ID"), userID, QStringLiteral("USER_NAME"));
    return v.isNull() ? QString() : v.toString();
}

bool TdmUsers::CategoryHidden(int category)
{
    if (!qrCategoryHidden->Active())
        qrCategoryHidden->Open();
    // The list holds only categories with VISIBLE=0, so finding the category at all means hidden,
    // and an unknown category counts as visible.
    return !qrCategoryHidden->Lookup(QStringLiteral("CATEGORY"), category, QStringLiteral("CATEGORY")).isNull();
}

void TdmUsers::ClearRightCache()
{
    // Clears the administrator flag as well as the rights, since it too depends on the login. The
    // opened lists of users, roles and tasks are not reread.
    FCache.reset();
    FDepCache.reset();
    FIsDbAdmin.reset();
}

QString TdmUsers::AdminPasswordSetting(const QString& iniFile)
{
    return TIniReader::ReadString(iniFile, QStringLiteral("Db"), QStringLiteral("AdminPassword"),
                                  QStringLiteral("Windmoles"));
}

QString TdmUsers::LoginIdent(const QString& uname)
{
    // Firebird takes no parameters in these statements: only a plain identifier goes in, in
    // upper case and quoted, which names the same login as the plain word would.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    if (!plain.match(uname).hasMatch())
        throw EUserError(QStringLiteral("Недопустимое имя пользователя базы данных \"%1\": допустимы латинские "
                                        "буквы, цифры, знаки \"_\" и \"$\", первой должна быть буква, длина не "
                                        "более 31 знака.").arg(uname));
    // For example, kassa_1 becomes "KASSA_1", quotes included, ready to stand in a statement.
    return u'"' + uname.toUpper() + u'"';
}

QString TdmUsers::QuotedText(const QString& text)
{
    QString t = text;
    // Doubling comes before the outer apostrophes are added, otherwise those would be doubled too:
    // O'K becomes 'O''K'.
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

void TdmUsers::OpenAdminConnection()
{
    // The connection, transaction and statements are created once, on first use, and then kept as
    // children of this object; later calls only reopen the connection.
    if (!FUConn) {
        FUConn = new TIBCConnection(this);
        FUConn->setObjectName(QStringLiteral("FUConn"));
        FUTr = new TIBCTransaction(this);
        FUTr->setObjectName(QStringLiteral("FUTr"));
        FUTr->SetDefaultConnection(FUConn);
        FUConn->SetDefaultTransaction(FUTr);
        auto makeQuery = [this](const char* name, const char* sql) {
            auto* q = new TIBCQuery(this);
            q->setObjectName(QString::fromLatin1(name));
            q->SetConnection(FUConn);
            q->SetTransaction(FUTr);
            // Leaves the commit to RunAdmin, so that the statements of one piece of work succeed
            // or are rolled back together.
            q->SetAutoCommit(false);
            q->SetSQL(QString::fromLatin1(sql));
            return q;
        };
        // The & names are macros, replaced as text in the statement, so the values must already be
        // in final SQL form: LoginIdent for uname, QuotedText for pass.
        qrCreateUser = makeQuery("qrCreateUser", "create or alter user &uname password &pass");
        qrGrantRole = makeQuery("qrGrantRole", "grant ADMROLE to &uname");
        qrDropUser = makeQuery("qrDropUser", "drop user &uname");
    }
    if (FUConn->Connected())
        return;
    // Copied on each opening, so the administrator connection goes to the same database as the
    // main one even if that has changed since.
    const TIBCConnection* main = dmConnect->Connect;
    FUConn->SetServer(main->Server());
    FUConn->SetPort(main->Port());
    FUConn->SetDatabase(main->Database());
    FUConn->SetUsername(QStringLiteral("SYSDBA"));
    FUConn->SetPassword(FAdminPassword);
    FUConn->SetRole(QString());
    FUConn->Open();
}

void TdmUsers::RunAdmin(const std::function<void()>& work)
{
    try {
        OpenAdminConnection();
        work();
        FUTr->Commit();
    } catch (...) {
        // If opening itself failed there is nothing to roll back. Otherwise the transaction ends
        // before the connection closes, and the original exception is passed on to the caller.
        if (FUConn && FUConn->Connected()) {
            FUTr->RollbackQuietly();
            FUConn->Close();
        }
        throw;
    }
    FUConn->Close();
}

void TdmUsers::CheckManagedLogin(const QString& uname) const
{
    // Logins are named without regard to case: "sysdba" is SYSDBA.
    const QString name = uname.toUpper();
    if (name == QLatin1String("SYSDBA"))
        throw EUserError(QStringLiteral("Учётную запись администратора сервера SYSDBA нельзя изменить или удалить "
                                        "из программы."));
    // Without a main connection or a user name this is empty, and then only the SYSDBA check
    // applies.
    const QString current = dmConnect && dmConnect->Connect ? dmConnect->Connect->Username().trimmed().toUpper() : QString();
    if (!current.isEmpty() && name == current)
        throw EUserError(QStringLiteral("Учётную запись \"%1\", под которой работает программа, нельзя изменить или "
                                        "удалить из программы.").arg(name));
}

void TdmUsers::CreateAlterUser(const QString& uname, const QString& pass)
{
    const QString ident = LoginIdent(uname);
    // Both name checks come before RunAdmin, so a refused name never opens the administrator
    // connection.
    CheckManagedLogin(uname);
    RunAdmin([&] {
        // The password must not stay in the statement text after the call, whatever happens.
        struct Forget {
            TIBCQuery* q;
            ~Forget() { q->UnPrepare(); q->SetMacro(QStringLiteral("pass"), QString()); }
        } forget{qrCreateUser};
        qrCreateUser->SetMacro(QStringLiteral("uname"), ident);
        qrCreateUser->SetMacro(QStringLiteral("pass"), QuotedText(pass));
        qrCreateUser->Execute();
        // The role is granted on every call, so changing an existing login's password also renews
        // its ADMROLE grant.
        qrGrantRole->SetMacro(QStringLiteral("uname"), ident);
        qrGrantRole->Execute();
    });
}

void TdmUsers::DropUser(const QString& uname)
{
    const QString ident = LoginIdent(uname);
    CheckManagedLogin(uname);
    // The statement pointer is read inside the lambda because OpenAdminConnection, which RunAdmin
    // calls first, may only just have created it.
    RunAdmin([&] {
        qrDropUser->SetMacro(QStringLiteral("uname"), ident);
        qrDropUser->Execute();
    });
}

} // namespace kel::pos
