/*
 * Shows a modal box with facts about the program, database, support contacts and system, some of
 * them as links. The constructor declares the fields of the one-row table Params; FormCreate fills
 * and posts that row, prepares the log service settings in FSvcLog and then adds the grid rows
 * that refer to the fields by name. A click on a link comes back as a field name to LinkClicked,
 * which opens a mail, a site or a log through OpenUrl. Memory parsing, size texts and the mail URL
 * are free functions that work from their arguments alone.
 */
#include "About.h"

#include "VertGrid.h"

#include "fb/Error.h"
#include "fb/Services.h"
#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

TOpenUrlHook& UrlHook()
{
    // Built on the first call, so a hook can be set even during static initialisation of another
    // source file.
    static TOpenUrlHook hook;
    return hook;
}

// The picture strip of the box: background, logo, the white title line and the marks of the
// libraries the program is built on. Drawn, so the program carries no picture files.
class TAboutHeader : public QWidget {
public:
    explicit TAboutHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("imgBackground"));
        // The lowest items, the library marks, end at 82 + 20 = 102, which leaves 10 pixels below
        // them.
        setFixedHeight(112);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient back(0, 0, width(), height());
        back.setColorAt(0, QColor(0x0b, 0x4f, 0x6c));
        back.setColorAt(1, QColor(0x1f, 0x9e, 0x89));
        p.fillRect(rect(), back);
        // Logo: a white disc with a green cross.
        const QRectF disc(16, 16, 64, 64);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        p.setBrush(QColor(0x2e, 0xa0, 0x43));
        // The two bars cross at the disc's centre (48, 48): this one covers x 40 to 56 and y 28 to
        // 68, the next one the same with the axes swapped.
        p.drawRect(QRectF(disc.center().x() - 8, disc.top() + 12, 16, 40));
        p.drawRect(QRectF(disc.left() + 12, disc.center().y() - 8, 40, 16));
        // Title.
        QFont big = font();
        big.setPixelSize(26);
        big.setBold(true);
        p.setFont(big);
        p.setPen(Qt::white);
        p.drawText(QRectF(96, 14, width() - 104, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Автоматизация аптек"));
        QFont small = font();
        small.setPixelSize(13);
        p.setFont(small);
        p.drawText(QRectF(96, 52, width() - 104, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QGuiApplication::applicationDisplayName());
        // The libraries: four small marks.
        const QStringList marks{QStringLiteral("Qt"), QStringLiteral("Firebird"), QStringLiteral("C++20"),
                                QStringLiteral("xlsxwriter")};
        small.setPixelSize(11);
        small.setBold(true);
        p.setFont(small);
        qreal x = 96;
        for (const QString& m : marks) {
            // The 14 extra pixels give 7 on each side of the text. A text 20 wide makes a mark of
            // 34, and the next mark starts at 96 + 34 + 6 = 136.
            const qreal w = p.fontMetrics().horizontalAdvance(m) + 14;
            const QRectF r(x, 82, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawRoundedRect(r, 5, 5);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, m);
            x += w + 6;
        }
    }
};

QString MemInfoText()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    // An unreadable file gives an empty text, which ParseMemInfo answers with false, so the memory
    // rows stay blank instead of failing the box.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

QString LoggedOnUser()
{
    QString user = qEnvironmentVariable("USER");
    // LOGNAME is the fallback when USER is unset or empty; with neither, the result is empty.
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    return user;
}

constexpr qint64 kGigabyte = qint64(1) << 30;

} // namespace

// ---------------------------------------------------------------- settings and system facts

TSupportInfo ReadSupportInfo(const QString& iniFile)
{
    const QString section = QStringLiteral("Support");
    auto read = [&](const char* key, const QString& def) {
        // The default is applied twice on purpose of the result: the reader uses it for an absent
        // key, and the next line for a key that is present but blank.
        const QString v = TIniReader::ReadString(iniFile, section, QString::fromLatin1(key), def).trimmed();
        return v.isEmpty() ? def : v;
    };
    return {read("Phone", kDefSupportPhone), read("Email", kDefSupportEmail), read("Site", kDefSupportSite)};
}

// True only when both lines were found. The outputs are written as matches turn up, so after false
// one of them may already be set. "MemTotal: 16384000 kB" gives 16384000 * 1024 = 16777216000
// bytes.
bool ParseMemInfo(const QString& text, qint64& totalBytes, qint64& availableBytes)
{
    // The multiline option lets ^ and $ match at each line of the text rather than just at its two
    // ends. Being static, the expression is built once.
    static const QRegularExpression line(QStringLiteral("^(MemTotal|MemAvailable):\\s*(\\d+)\\s*kB\\s*$"),
                                         QRegularExpression::MultilineOption);
    bool total = false, avail = false;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const qint64 bytes = m.captured(2).toLongLong() * 1024;
        if (m.captured(1) == u"MemTotal") {
            totalBytes = bytes;
            total = true;
        } else {
            availableBytes = bytes;
            avail = true;
        }
    }
    return total && avail;
}

// Whole-number division drops the fraction: 16777216000 bytes are about 15.6 units of 2^30 and
// show as 15, and anything under one unit shows as 0.
QString MemorySizeText(qint64 bytes) { return QString::number(bytes / kGigabyte) + QStringLiteral(" Гб"); }

QString MemoryFreeSizeText(qint64 availableBytes, qint64 totalBytes)
{
    // Multiplying before dividing keeps the percentage from collapsing to 0: 4 units free of 16
    // give 400 / 16 = 25. A zero total yields 0 instead of a division by zero.
    const qint64 percent = totalBytes > 0 ? availableBytes * 100 / totalBytes : 0;
    return MemorySizeText(availableBytes) + u'(' + QString::number(percent) + QStringLiteral("%)");
}

TWinVersionInfo GetWinVersionInfo(const QString& memInfoText)
{
    TWinVersionInfo info;
    info.name = QSysInfo::prettyProductName();
    // Trimming removes the blank left at the front when the product version is empty.
    info.number = (QSysInfo::productVersion() + QStringLiteral(" сборка ") + QSysInfo::kernelVersion()).trimmed();
    info.user = LoggedOnUser();
    // If either memory figure is missing, both texts stay unset, so a half-read result is never
    // shown.
    qint64 total = 0, avail = 0;
    if (ParseMemInfo(memInfoText, total, avail)) {
        info.MemorySize = MemorySizeText(total);
        info.MemoryFreeSize = MemoryFreeSizeText(avail, total);
    }
    return info;
}

TWinVersionInfo GetWinVersionInfo() { return GetWinVersionInfo(MemInfoText()); }

// ---------------------------------------------------------------- links

void SetOpenUrlHook(TOpenUrlHook hook) { UrlHook() = std::move(hook); }

bool OpenUrl(const QUrl& url)
{
    // A hook that is set replaces the desktop call completely and its answer is returned as it is.
    // Setting an empty hook brings the desktop call back.
    if (UrlHook())
        return UrlHook()(url);
    return QDesktopServices::openUrl(url);
}

QUrl SupportMailUrl(const QString& email, int predId, int nodeId, const QString& predName, const QString& nodeName)
{
    // The client number joins both ids: enterprise 12 and node 34 give 12 * 10000 + 34 = 120034.
    // Node ids from 0 to 9999 keep the pairs distinct, and the cast to 64 bits comes before the
    // multiplication so that a large id does not overflow an int.
    const QString subject = QStringLiteral("Вопрос по программе Zorvel (Клиент ")
        + QString::number(qint64(predId) * 10000 + nodeId) + u')';
    const QString body = QStringLiteral("Здравствуйте. Аптека : ") + QString::number(predId) + u' ' + predName
        + QStringLiteral(" / ") + QString::number(nodeId) + u' ' + nodeName;
    // Each part encoded whole: a "&", "?" or "#" in a name stays text, not URL syntax.
    const QByteArray encoded = QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(email.trimmed(), "@")
        + QByteArrayLiteral("?subject=") + QUrl::toPercentEncoding(subject)
        + QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(body);
    // The bytes are already percent-encoded, so they are parsed as encoded text; treating them as
    // plain text could encode the percent signs again.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

// ---------------------------------------------------------------- TfrmAbout

TfrmAbout::TfrmAbout(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    SetBorderStyle(bsDialog);
    // The box deletes itself when closed, so it must be created with new, and a pointer to it is
    // no longer valid after that. ShowModal relies on this deletion to end its wait.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    // The field names are the keys of the whole box: FillParams writes by them, AddGridRows looks
    // them up and LinkClicked branches on them. A new line in the box needs a field here, a value
    // and a grid row.
    Params = new TMemTable(this);
    Params->setObjectName(QStringLiteral("Params"));
    AddParam(QStringLiteral("SOFTDESCR"), ftString, 255, QStringLiteral("Описание"));
    AddParam(QStringLiteral("SOFTVERNO"), ftString, 30, QStringLiteral("Версия ПО"));
    AddParam(QStringLiteral("SYSVERNO"), ftInteger, 0, QStringLiteral("Версия БД"));
    AddParam(QStringLiteral("DBDIR"), ftString, 255, QStringLiteral("Каталог БД"));
    AddParam(QStringLiteral("PREDNAME"), ftString, 100, QStringLiteral("Предприятие"));
    AddParam(QStringLiteral("NODENAME"), ftString, 100, QStringLiteral("Аптека"));
    AddParam(QStringLiteral("PREDID"), ftInteger, 0, QStringLiteral("Код Предприятия"));
    AddParam(QStringLiteral("NODEID"), ftInteger, 0, QStringLiteral("Код Узла"));
    AddParam(QStringLiteral("SUPTEL"), ftString, 100, QStringLiteral("Телефон"));
    AddParam(QStringLiteral("SUPEMAIL"), ftString, 100, QStringLiteral("EMAIL"));
    AddParam(QStringLiteral("SUPSITE"), ftString, 100, QStringLiteral("Сайт"));
    AddParam(QStringLiteral("TILOG"), ftString, 20, QStringLiteral("Журнал программы"));
    AddParam(QStringLiteral("TIFBLOG"), ftString, 20, QStringLiteral("Журнал FireBird"));
    AddParam(QStringLiteral("OSVERNO"), ftString, 255, QStringLiteral("Версия ОС"));
    AddParam(QStringLiteral("MEMORYSIZE"), ftString, 30, QStringLiteral("Память, Всего"));
    AddParam(QStringLiteral("MEMORYFREESIZE"), ftString, 30, QStringLiteral("Память, Свободно"));

    qrAbout = new TIBCQueryEx(this);
    qrAbout->setObjectName(QStringLiteral("qrAbout"));
    // The connection and transaction are attached later, in FillParams, because there may be no
    // live connection when the box is built.
    qrAbout->SetSQL(QStringLiteral(" select PRED_ID, NODE_ID, PRED_NAME, NODE_NAME, SYSVERNO, ISOFFICE from ORGANIZATION"));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new TAboutHeader(central));
    ParamsGrid = new TVertGrid(central);
    ParamsGrid->setObjectName(QStringLiteral("ParamsGrid"));
    ParamsGrid->SetDataSet(Params);
    v->addWidget(ParamsGrid, 1);
    setCentralWidget(central);
    connect(ParamsGrid, &TVertGrid::linkClicked, this, [this](const QString& field) { LinkClicked(field); });

    // Esc closes the box whichever control has the focus.
    auto* actClose = new QAction(this);
    actClose->setObjectName(QStringLiteral("actClose"));
    actClose->setShortcut(QKeySequence(Qt::Key_Escape));
    actClose->setShortcutContext(Qt::WindowShortcut);
    addAction(actClose);
    connect(actClose, &QAction::triggered, this, &QWidget::close);

    setFixedSize(560, 600);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::AddParam(const QString& field, int type, int size, const QString& label)
{
    // The label stored here is the caption AddGridRows later gives the row.
    Params->AddField(field, TFieldType(type), size)->SetDisplayLabel(label);
}

void TfrmAbout::FormCreate()
{
    TfrmBase::FormCreate();
    // The row stays in insert mode from Append to Post, so both FillParams and WriteExtParams can
    // set fields in it; values meant for the row have to be written before the Post.
    Params->Open();
    Params->Append();
    FillParams();
    WriteExtParams();
    Params->Post();

    // The log service: the main connection's server (none: the embedded engine), the
    // administrator's password from the settings.
    FSvcLog = {};
    FSvcLog.user = QStringLiteral("SYSDBA");
    FSvcLog.password = TdmUsers::AdminPasswordSetting(FIniFile);
    if (dmConnect) {
        // The service needs the server's address, not the database path. Server "till" with port
        // "3051" gives "till/3051"; without a port the server name stands alone, and a port
        // without a server is ignored.
        const QString server = dmConnect->Connect->Server().trimmed();
        const QString port = dmConnect->Connect->Port().trimmed();
        if (!server.isEmpty())
            FSvcLog.database = port.isEmpty() ? server : server + u'/' + port;
    }

    // Captions come from the fields of Params, and the refresh follows once all the rows are in
    // place.
    SetupGrid();
    ParamsGrid->Refresh();
}

void TfrmAbout::FillParams()
{
    auto set = [this](const char* field, const QVariant& value) { Params->FBN(QString::fromLatin1(field))->SetValue(value); };
    set("SOFTDESCR", QGuiApplication::applicationDisplayName());
    set("SOFTVERNO", GetFileVersion(QCoreApplication::applicationFilePath()));
    // The database path is known from the connection object even while disconnected; the
    // organization's data needs a live connection.
    if (dmConnect) {
        set("DBDIR", dmConnect->Connect->Database());
        if (dmConnect->Connected()) {
            qrAbout->SetConnection(dmConnect->Connect);
            qrAbout->SetTransaction(dmConnect->trRead);
            qrAbout->Open();
            const TCloseAfter closer(qrAbout);
            // With no row in ORGANIZATION the five fields below stay unset and the rest of the box
            // is still filled.
            if (!qrAbout->Eof()) {
                set("SYSVERNO", qrAbout->FBN(u"SYSVERNO")->Value());
                set("PREDNAME", qrAbout->FBN(u"PRED_NAME")->Value());
                set("NODENAME", qrAbout->FBN(u"NODE_NAME")->Value());
                set("PREDID", qrAbout->FBN(u"PRED_ID")->Value());
                set("NODEID", qrAbout->FBN(u"NODE_ID")->Value());
            }
        }
    }
    // The support values are read from the settings on each filling, so they are available without
    // a database as well.
    const TSupportInfo support = ReadSupportInfo(FIniFile);
    set("SUPTEL", support.Phone);
    set("SUPEMAIL", support.Email);
    set("SUPSITE", support.Site);
    set("TILOG", QStringLiteral("Открыть"));
    set("TIFBLOG", QStringLiteral("Открыть"));
    const TWinVersionInfo win = GetWinVersionInfo();
    set("OSVERNO", win.name + QStringLiteral("( ") + win.number + QStringLiteral(" )"));
    set("MEMORYSIZE", win.MemorySize);
    set("MEMORYFREESIZE", win.MemoryFreeSize);
}

void TfrmAbout::AddGridRows(const QString& category, std::initializer_list<const char*> fields, bool link)
{
    for (const char* f : fields) {
        const QString name = QString::fromLatin1(f);
        // The name must belong to a field already declared with AddParam, since the caption is
        // taken from that field.
        ParamsGrid->AddRow(category, name, Params->FBN(name)->DisplayLabel(), link);
    }
}

void TfrmAbout::AddProgramRows()
{
    AddGridRows(QStringLiteral("Программа"),
                {"SOFTDESCR", "SOFTVERNO", "SYSVERNO", "DBDIR", "PREDNAME", "NODENAME", "PREDID", "NODEID"});
}

void TfrmAbout::AddSystemRows()
{
    AddGridRows(QStringLiteral("Система"), {"OSVERNO", "MEMORYSIZE", "MEMORYFREESIZE"});
}

void TfrmAbout::SetupGrid()
{
    AddProgramRows();
    const QString support = QStringLiteral("Поддержка");
    AddGridRows(support, {"SUPTEL"});
    AddGridRows(support, {"SUPEMAIL", "SUPSITE"}, true);
    // Both log fields hold just the word for "open"; what a click does is decided by the field
    // name in LinkClicked.
    AddGridRows(QStringLiteral("Техническая информация"), {"TILOG", "TIFBLOG"}, true);
    AddSystemRows();
}

void TfrmAbout::ShowModal()
{
    EnsureCreated();
    // The wait ends when the box is destroyed, not when it is hidden. The loop and its connection
    // live outside the box's members and are set up before show(), so even an immediate close is
    // noticed.
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // By the time this returns the box has normally been deleted, so no member may be used after
    // it.
    loop.exec(QEventLoop::DialogExec);
}

void TfrmAbout::LinkClicked(const QString& field)
{
    // Errors become a message here, so that none passes out through the signal that delivered the
    // click. A field name without a branch does nothing. The database error has its own handler
    // first because it is wrapped in EFbError to get its display text.
    try {
        if (field == u"SUPEMAIL")
            OpenSupportMail();
        else if (field == u"SUPSITE")
            OpenSupportSite();
        else if (field == u"TILOG")
            OpenProgramLog();
        else if (field == u"TIFBLOG")
            OpenServerLog();
    } catch (const fb::Error& e) {
        MessageBox(QMessageBox::Critical, GetDisplayMessage(EFbError(e)), QMessageBox::Ok);
    } catch (const std::exception& e) {
        MessageBox(QMessageBox::Critical, GetDisplayMessage(e), QMessageBox::Ok);
    }
}

void TfrmAbout::OpenSupportMail()
{
    // Names and ids come from the posted row, so the mail carries the same values the box displays
    // and no query is run again.
    OpenUrl(SupportMailUrl(Params->FBN(u"SUPEMAIL")->AsString(), Params->FBN(u"PREDID")->AsInteger(),
                           Params->FBN(u"NODEID")->AsInteger(), Params->FBN(u"PREDNAME")->AsString(),
                           Params->FBN(u"NODENAME")->AsString()));
}

void TfrmAbout::OpenSupportSite()
{
    // A site written in the settings without a scheme still becomes a web URL this way.
    OpenUrl(QUrl::fromUserInput(Params->FBN(u"SUPSITE")->AsString()));
}

void TfrmAbout::OpenProgramLog() { OpenUrl(QUrl::fromLocalFile(TLogger::GetLogFile())); }

// The folder name is appended directly, so GetAppDir has to end with a slash.
QString TfrmAbout::ServerLogDir() { return TLogger::GetAppDir() + QStringLiteral("fblog/"); }

QString TfrmAbout::OpenServerLog()
{
    QString text;
    {
        // Detached when the scope ends, also after a failed read.
        fb::Services svc(FSvcLog);
        // The log is fetched before any folder or file is touched, so a failed fetch leaves the
        // copy saved earlier as it was.
        text = svc.serverLog();
    }
    const QString dir = ServerLogDir();
    // Permissions are set even when the folder already exists, so one made with wider rights is
    // narrowed to its owner. The execute right is what allows entering the folder.
    if (!MakePrivatePath(dir) || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw Exception(QStringLiteral("Не удалось создать папку ") + dir);
    const QString fileName = dir + QStringLiteral("FireBird.Log");
    QFile out(fileName);
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    // The permissions given to open() matter only when the file is created; the second call covers
    // a file that was already there. Truncating removes the tail of a longer earlier log.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, own) || !out.setPermissions(own))
        throw Exception(QStringLiteral("Не удалось записать файл ") + fileName);
    const QByteArray bytes = text.toUtf8();
    // Writes are buffered, so a full disk may show up only at the flush; both the byte count and
    // the flush are checked.
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw Exception(QStringLiteral("Не удалось записать файл ") + fileName);
    // Closed before the viewer is started, so that it finds a finished file.
    out.close();
    OpenUrl(QUrl::fromLocalFile(fileName));
    // The path is returned whether or not a viewer could be opened, as the result of OpenUrl is
    // not examined.
    return fileName;
}

TMMItemForm* RegistryAboutForm()
{
    return RegistryMMForm<TfrmAbout>(QStringLiteral("О Программе"), QStringLiteral("Помощь"), 0, 0);
}

} // namespace kel::pos
