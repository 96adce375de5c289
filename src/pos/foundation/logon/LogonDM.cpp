/*
 * Turns an employee's name and password into an open main connection, looping over prompt, connect
 * and employee check until one attempt succeeds or an exception ends the start. Hooks held in
 * function statics supply the prompt, the step after logon and the ini file, so they have to be
 * set before the module is constructed, which by default runs the logon at once. Once connected,
 * an error handler chained onto the connection rewords the server's refusals of rights, using
 * helpers that parse the server's English text into Russian phrases.
 */
#include "LogonDM.h"

#include "LogoForm.h"
#include "StartProgress.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace kel::pos {

TdmLogon* dmLogon = nullptr;

namespace {

// The setting lives in a function static, made on first use, so it can be assigned before a
// TdmLogon exists and is shared by every instance.
TdmLogon::TLogonPrompt& promptHook()
{
    static TdmLogon::TLogonPrompt prompt;
    return prompt;
}

TdmLogon::TAfterLogon& afterLogonHook()
{
    static TdmLogon::TAfterLogon after;
    return after;
}

QString& iniFileSetting()
{
    static QString file;
    return file;
}

const QString kLastUser = QStringLiteral("LastUser");

// The error codes for which Logon may offer the local file; with any other code the offer is not
// made.
bool isOfflineCandidate(std::intptr_t code)
{
    return code == iscNetworkError || code == iscDbFileError || code == iscShutdown;
}

// The marker is looked for both among the error's lines and as its whole original text. Logon's
// own throw for an empty employee query puts it in both places.
bool isUserLocked(const EFbError& e)
{
    return e.lines().contains(SUserLockedMarker) || GetOriginalMessage(e) == SUserLockedMarker;
}

// The prefix in front, the fatal mark, and out.
[[noreturn]] void raiseConnectError(Exception& e)
{
    SetFatal(e);
    e.setMessage(SConnectError + e.message());
    throw;
}

// Firebird's "no permission for @1 access to @2 @3".
constexpr std::intptr_t iscNoPriv = 335544352;

// The object the server names ("TABLE", "PROCEDURE" ...) in the genitive and the accusative.
struct ObjectWords {
    QString genitive;
    QString accusative;
};

ObjectWords ObjectKindWords(const QString& kind)
{
    static const QHash<QString, ObjectWords> words = {
        {QStringLiteral("TABLE"), {QStringLiteral("таблицы"), QStringLiteral("таблицу")}},
        {QStringLiteral("VIEW"), {QStringLiteral("представления"), QStringLiteral("представление")}},
        {QStringLiteral("PROCEDURE"), {QStringLiteral("процедуры"), QStringLiteral("процедуру")}},
        {QStringLiteral("FUNCTION"), {QStringLiteral("функции"), QStringLiteral("функцию")}},
        {QStringLiteral("PACKAGE"), {QStringLiteral("пакета"), QStringLiteral("пакет")}},
        {QStringLiteral("GENERATOR"), {QStringLiteral("последовательности"), QStringLiteral("последовательность")}},
        {QStringLiteral("SEQUENCE"), {QStringLiteral("последовательности"), QStringLiteral("последовательность")}},
        {QStringLiteral("EXCEPTION"), {QStringLiteral("исключения"), QStringLiteral("исключение")}},
        {QStringLiteral("COLUMN"), {QStringLiteral("поля"), QStringLiteral("поле")}},
        {QStringLiteral("ROLE"), {QStringLiteral("роли"), QStringLiteral("роль")}},
        {QStringLiteral("DATABASE"), {QStringLiteral("базы данных"), QStringLiteral("базу данных")}},
    };
    // A kind not in the table is returned as the server wrote it, in both cases, so the sentence
    // still names the object.
    return words.value(kind.toUpper(), ObjectWords{kind, kind});
}

// What "право на ..." names: the access the server refused on that object.
QString RefusedAccessWords(const QString& access, const QString& kind, const QString& name)
{
    const ObjectWords object = ObjectKindWords(kind);
    const QString a = access.toUpper();
    // INSERT and REFERENCES need the accusative and are handled before the table below, whose
    // words all take the genitive: INSERT on TABLE T gives "добавление записей в таблицу T",
    // DELETE gives "удаление записей из таблицы T".
    if (a == QLatin1String("INSERT"))
        return QStringLiteral("добавление записей в ") + object.accusative + u' ' + name;
    if (a == QLatin1String("REFERENCES"))
        return QStringLiteral("ссылку на ") + object.accusative + u' ' + name;
    static const QHash<QString, QString> words = {
        {QStringLiteral("SELECT"), QStringLiteral("чтение")},
        {QStringLiteral("UPDATE"), QStringLiteral("изменение записей")},
        {QStringLiteral("DELETE"), QStringLiteral("удаление записей из")},
        {QStringLiteral("EXECUTE"), QStringLiteral("выполнение")},
        {QStringLiteral("USAGE"), QStringLiteral("использование")},
        {QStringLiteral("ALTER"), QStringLiteral("изменение")},
        {QStringLiteral("CREATE"), QStringLiteral("создание")},
        {QStringLiteral("DROP"), QStringLiteral("удаление")},
    };
    // An access word missing from the table is kept in the server's spelling.
    return words.value(a, access) + u' ' + object.genitive + u' ' + name;
}

// The start-up window shows until the start is over.
bool StartRunning() { return frmLogo && frmLogo->isVisible(); }

} // namespace

bool TdmLogon::IsRefusedRight(const EFbError& e)
{
    // The whole code list is searched, since the refusal need not be the first code in it.
    return std::find(e.codes().begin(), e.codes().end(), iscNoPriv) != e.codes().end();
}

QString TdmLogon::RefusedAccess(const EFbError& e)
{
    // The match relies on the server's English wording. "no permission for EXECUTE access to
    // PROCEDURE PR_NODE_FIRM_ID" captures EXECUTE, PROCEDURE and PR_NODE_FIRM_ID, giving
    // "выполнение процедуры PR_NODE_FIRM_ID". Each capture stops at white space.
    static const QRegularExpression refusal(
        QStringLiteral("no permission for (\\S+) access to (\\S+) (\\S+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = refusal.match(GetOriginalMessage(e));
    return m.hasMatch() ? RefusedAccessWords(m.captured(1), m.captured(2), m.captured(3)) : QString();
}

QString TdmLogon::RefusedRightText(const EFbError& e, const QString& userName)
{
    if (!IsRefusedRight(e))
        return {};
    const QString user = userName.trimmed().toUpper();
    const QString access = RefusedAccess(e);
    // The two-argument arg fills both places in one pass, so a "%1" inside the user name is not
    // taken for a placeholder.
    return access.isEmpty() ? SRefusedRightUnknown.arg(user) : SRefusedRight.arg(user, access);
}

void TdmLogon::WatchRefusedRights(TIBCConnection& connection)
{
    // A second Logon on this module must not chain the handler onto itself.
    if (FWatching)
        return;
    FWatching = true;
    // The earlier handler is copied into the lambda and runs first, so replacing OnError does not
    // lose it.
    auto previous = connection.OnError;
    connection.OnError = [previous](TIBCConnection& sender, EFbError& e, bool& fail) {
        if (previous)
            previous(sender, e, fail);
        // Offline the register's own file refused it: named, with what the administrator does.
        const QString text = dmConnect && dmConnect->Connect == &sender && dmConnect->IsLocal()
                                 ? TdmLocal::RefusedRightText(e, sender.Username(), sender.Database())
                                 : RefusedRightText(e, sender.Username());
        // An error already showing this text is left alone, so passing here twice does not add it
        // twice.
        if (text.isEmpty() || GetDisplayMessage(e) == text)
            return;
        AddDisplayMessage(e, text);
        if (StartRunning())
            SetFatal(e);
    };
}

TdmLogon::TdmLogon(QObject* owner, bool logonAtCreate) : QObject(owner)
{
    setObjectName(QStringLiteral("dmLogon"));
    qrCurUser = new TIBCQuery(this);
    qrCurUser->setObjectName(QStringLiteral("qrCurUser"));
    if (dmConnect) {
        qrCurUser->SetConnection(dmConnect->Connect);
        qrCurUser->SetTransaction(dmConnect->trRead);
    }
    // With islocal 0 the first condition alone passes; with 1 the row comes back only if the typed
    // password equals the stored one. The join to ORGANIZATION has no condition, so a result needs
    // a row there as well.
    qrCurUser->SetSQL(QStringList{QStringLiteral("select u.*, o.SYSVERNO"),
                                  QStringLiteral("from CurrentUser_v u, ORGANIZATION o"),
                                  QStringLiteral("where :islocal=0 or (u.PASSWRD=:PASSWRD)")});
    if (!dmLogon)
        dmLogon = this;
    // Comes last because Logon uses the query prepared above; what it throws leaves through the
    // constructor.
    if (logonAtCreate)
        Logon();
}

TdmLogon::~TdmLogon()
{
    if (dmLogon == this)
        dmLogon = nullptr;
}

void TdmLogon::SetPrompt(TLogonPrompt prompt) { promptHook() = std::move(prompt); }
void TdmLogon::SetAfterLogon(TAfterLogon afterLogon) { afterLogonHook() = std::move(afterLogon); }
void TdmLogon::SetIniFile(const QString& iniFile) { iniFileSetting() = iniFile; }

void TdmLogon::SetDatabaseName(TIBCConnection& connection, const QString& name)
{
    // A server part is a host name (no "/" in it) with an optional port, before the first ":".
    static const QRegularExpression serverForm(QStringLiteral("^([^/:\\s]+)(?:/(\\d+))?:(.+)$"));
    const QRegularExpressionMatch m = serverForm.match(name);
    // "srv/3050:/data/pos.fdb" gives server srv, port 3050 and database /data/pos.fdb;
    // "srv:/data/pos.fdb" leaves the port empty. "/data/pos.fdb" does not match, as a host cannot
    // contain "/".
    if (m.hasMatch()) {
        connection.SetServer(m.captured(1));
        connection.SetPort(m.captured(2));
        connection.SetDatabase(m.captured(3));
    } else {
        // Server and port are cleared too, or values from an earlier server name would stay on the
        // connection.
        connection.SetServer({});
        connection.SetPort({});
        connection.SetDatabase(name);
    }
}

bool TdmLogon::Prompt(const QString& dbName, QString& userName, QString& pass)
{
    // A set hook replaces the window entirely. With neither hook nor window the answer is false,
    // which Logon treats as a cancel.
    if (promptHook())
        return promptHook()(dbName, userName, pass);
    if (!frmLogo)
        return false;
    return frmLogo->Exec(dbName, userName, pass);
}

void TdmLogon::Logon()
{
    if (!dmConnect)
        throw EFatal(QStringLiteral("Нет модуля подключения к БД"));
    TIBCConnection& con = *dmConnect->Connect;

    // A missing KelDB.ini or Path leaves before any attempt, unprefixed and not fatal; without a
    // database the register has nothing to show: the program ends after the message, status 1.
    QString dbPath;
    try {
        dbPath = iniFileSetting().isEmpty() ? TdmConnect::GetDbPath() : TdmConnect::GetDbPath(iniFileSetting());
    } catch (const Exception& e) {
        if (auto* app = KelApplication::instance())
            app->setExitStatus(1);
        throw ECloseApp(e.message());
    }
    SetDatabaseName(con, dbPath);
    TLogger::LogStr(QStringLiteral("БД: ") + dbPath);

    QString userName = FindCmdLineParam(QStringLiteral("user"));
    QString pass = FindCmdLineParam(QStringLiteral("pass"));
    // Command-line logon needs both values and a server database. If only the name is given, it is
    // dropped and the last successful user is suggested instead.
    bool automatic = !userName.isEmpty() && !pass.isEmpty() && !dmConnect->IsLocal();
    if (!automatic) {
        userName = AppStorage()->ReadStr(kLastUser);
        pass.clear();
    }

    // Three retries after the first refusal: the counter goes 3, 2, 1, 0, and the fourth refused
    // logon finds 0 and ends the program.
    int counter = 3;
    for (;;) {
        // An attempt may have opened the connection and then failed the employee check, so each
        // round starts from a closed one.
        con.Close();
        try {
            if (!automatic && !Prompt(con.ConnectString(), userName, pass))
                throw ECloseAppSilent(SLogonCancel);

            // Read anew each round, because accepting offline work below changes the database
            // between rounds.
            const bool local = dmConnect->IsLocal();
            con.SetUsername(userName);
            // The local file is opened without a password; the typed one is checked by the query
            // instead.
            con.SetPassword(local ? QString() : pass);
            con.SetRole(userName.trimmed().toUpper() == QStringLiteral("SYSDBA") ? QString()
                                                                                : QStringLiteral("ADMROLE"));

            TLogger::LogStr(QStringLiteral("Сотрудник ") + userName + QStringLiteral(" ..."));
            // The local file holds the employees' passwords: the user's own before it is opened.
            if (local) {
                RestoreLocalDbFile(glLocalDB);
                SecureLocalDbFiles(glLocalDB);
            }
            con.Open();
            qrCurUser->Close();
            qrCurUser->ParamByName(u"islocal")->SetAsInteger(local ? 1 : 0);
            qrCurUser->ParamByName(u"PASSWRD")->SetAsString(pass);
            qrCurUser->Open();
            // No row means the login worked but the employee was not accepted. Thrown with the
            // refused-login code, it lands in the handler below and shares its retries.
            if (qrCurUser->IsEmpty()) {
                qrCurUser->Close();
                throw EFbError(SUserLocked.arg(userName) + EXCEPT_ORIGINAL_HEADER + SUserLockedMarker,
                               iscLoginRefused, 0, {SUserLockedMarker});
            }
            TLogger::LogStr(QStringLiteral("Сотрудник ") + userName + QStringLiteral(" OK"));
            TLogger::LogStr(QStringLiteral("Версия БД: ") + qrCurUser->FBN(u"SYSVERNO")->AsString());
            qrCurUser->Close();
            break;
        } catch (EFbError& e) {
            const std::intptr_t code = e.errorCode();
            if (code == iscLoginRefused) {
                TLogger::LogStr(SLogonErrorLog + GetOriginalMessage(e));
                if (counter == 0)
                    throw ECloseApp(SLogonAttempts);
                const QString text = isUserLocked(e) ? GetDisplayMessage(e) : SWrongLogin;
                if (MessageBox(QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
                    != QMessageBox::Ok)
                    throw ECloseAppSilent(SLogonCancel);
                // Command-line values were refused, so the next round has to ask.
                automatic = false;
                --counter;
                continue;
            }
            // The IsLocal test keeps a failing local file from being offered again. Answering No
            // falls through to the fatal connection error.
            if (isOfflineCandidate(code) && !glLocalDB.isEmpty() && !dmConnect->IsLocal()) {
                Beep(true);
                if (MessageBox(QMessageBox::Question, SOfflineQuestion, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No)
                    == QMessageBox::Yes) {
                    TLogger::LogExcept(e, QStringLiteral("connecting "), false);
                    TLogger::LogStr(QStringLiteral("Подключание к локальной БД ") + glLocalDB);
                    con.SetServer({});
                    con.SetPort({});
                    con.SetDatabase(glLocalDB);
                    // The employee is asked again for the local file; the retry counter is not
                    // spent by this switch.
                    automatic = false;
                    continue;
                }
            }
            raiseConnectError(e);
        } catch (ECloseApp&) {
            // Stands before the general handler so that a request to close passes on without the
            // connection prefix or the fatal mark.
            throw;
        } catch (Exception& e) {
            raiseConnectError(e);
        } catch (const std::exception& e) {
            // A standard exception has no message to prefix in place, so its text moves into a new
            // Exception.
            Exception wrapped(SConnectError + ExceptionMessage(e));
            SetFatal(wrapped);
            throw wrapped;
        }
    }

    // Reached only through the break after a successful check. Refusals during the attempts are
    // thus handled by the loop itself, and a name that failed is not stored as the last user.
    WatchRefusedRights(con);
    AppStorage()->WriteStr(kLastUser, userName);
    TLogger::LogSysInfo();
    ProgressStep();
    if (afterLogonHook())
        afterLogonHook()();
}

} // namespace kel::pos
