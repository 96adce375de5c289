/*
 * Keeps the settings of windows in a registry-like local store and exchanges them with XML
 * profiles held in the database. Setting a form key loads that form's profile once, while
 * connected, and copies its tree over the local keys; reads and writes of settings then work on
 * the local store. Saving runs the other way: the form's keys are read into a tree, a dialog marks
 * nodes, and the marked ones become the XML of one form_profile row. Stores on one file share a
 * registry object, flush mode included. The form key and glAppKey must both be set first, since
 * building a path throws without them.
 */
#include "FrmStorage.h"

#include "FrmBase.h"
#include "ProfileDlg.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

namespace kel::pos {

// ---------------------------------------------------------------- tree

TCfgTreeNode::TCfgTreeNode(TCfgTreeNode* parent, const QString& name, bool isKey)
    : Parent(parent), Name(name), IsKey(isKey)
{
    // The parent owns the node from here on, so a node given a parent has to be made with new and
    // not deleted by its maker.
    if (parent)
        parent->FChildren.emplace_back(this);
}

TCfgTreeNode* TCfgTreeNode::Find(const QString& name) const
{
    // Looks at direct children only, ignoring case, and returns the first match.
    for (const auto& c : FChildren)
        if (c->Name.compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

bool TCfgTreeNode::InGroup() const
{
    // The walk starts at the parent, so a group is not counted as lying inside itself.
    for (const TCfgTreeNode* p = Parent; p; p = p->Parent)
        if (p->IsGroup)
            return true;
    return false;
}

bool TCfgTreeNode::NeedSave() const
{
    if (Checked || InGroup())
        return true;
    // An unchecked group has to stop here: its children report InGroup and would answer true, so
    // the recursion below would save every group that has children.
    if (IsGroup)
        return false;
    // An unchecked plain key is still written when something below it is, because the XML needs
    // the path down to that node.
    return std::any_of(FChildren.begin(), FChildren.end(), [](const auto& c) { return c->NeedSave(); });
}

namespace {

QString ValidElementName(const QString& name)
{
    QString r = name;
    // Any character but a letter, an ASCII digit or an underscore becomes an underscore, and a
    // leading digit gets one put before it: "2 col" turns into "2_col" and then "_2_col".
    for (QChar& c : r)
        if (!(c.isLetter() || (c >= u'0' && c <= u'9') || c == u'_'))
            c = u'_';
    if (r.isEmpty() || (r[0] >= u'0' && r[0] <= u'9'))
        r.prepend(u'_');
    return r;
}

void WriteNode(QXmlStreamWriter& w, const TCfgTreeNode& n)
{
    const QString element = ValidElementName(n.Name);
    w.writeStartElement(element);
    // Different names can end up as the same element name, so the real name travels in an
    // attribute whenever it was altered; ReadElement prefers that attribute.
    if (element != n.Name)
        w.writeAttribute(QStringLiteral("Name"), n.Name);
    if (n.IsKey) {
        w.writeAttribute(QStringLiteral("IsKey"), QStringLiteral("1"));
        // The flags count by their presence: the reader tests only that the attribute exists, so a
        // false flag must be left out rather than written as 0.
        if (n.IsGroup)
            w.writeAttribute(QStringLiteral("IsGroup"), QStringLiteral("1"));
        if (n.Checked)
            w.writeAttribute(QStringLiteral("Checked"), QStringLiteral("1"));
        // The filter applies to subkeys and values alike. The node the writing starts from is not
        // tested, so SaveToXml writes a root element even for a tree with nothing marked.
        for (int i = 0; i < n.Count(); ++i)
            if (n.Items(i)->NeedSave())
                WriteNode(w, *n.Items(i));
    } else {
        w.writeCharacters(n.Value);
    }
    w.writeEndElement();
}

// The reader stands on a start element; reads it up to its end into node.
void ReadElement(QXmlStreamReader& r, TCfgTreeNode& node)
{
    // Attributes and element name are taken before anything else, as they belong to the current
    // token and are lost once the reader moves on.
    const auto attrs = r.attributes();
    const QString name = attrs.value(QStringLiteral("Name")).toString();
    node.Name = name.isEmpty() ? r.name().toString() : name;
    node.IsKey = attrs.hasAttribute(QStringLiteral("IsKey"));
    if (node.IsKey) {
        node.Checked = attrs.hasAttribute(QStringLiteral("Checked"));
        // Must be set before the children are read, because a value below asks InGroup to work out
        // its own Checked flag.
        node.IsGroup = attrs.hasAttribute(QStringLiteral("IsGroup"));
        while (r.readNextStartElement()) {
            auto* child = new TCfgTreeNode(&node);
            ReadElement(r, *child);
        }
    } else {
        // Outside a group a value is in the XML only because it was checked itself, so the mark
        // can be restored without an attribute. Inside a group it came along with the group and
        // stays unmarked.
        node.Checked = !node.InGroup();
        node.Value = r.readElementText(QXmlStreamReader::IncludeChildElements);
    }
}

} // namespace

QByteArray TCfgTreeNode::SaveToXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    WriteNode(w, *this);
    w.writeEndDocument();
    return out;
}

void TCfgTreeNode::LoadFromXml(const QByteArray& xml)
{
    Clear();
    QXmlStreamReader r(xml);
    if (r.readNextStartElement()) {
        const QString keepName = Name;
        ReadElement(r, *this);
        if (Name.isEmpty())
            Name = keepName;
    }
    // The error is raised after the tree may have been partly filled. LoadProfile lets it pass
    // before CopyTreeToReg, so a broken profile does not touch the local keys.
    if (r.hasError())
        throw Exception(QStringLiteral("Ошибка разбора профиля формы: %1 (строка %2)")
                            .arg(r.errorString()).arg(r.lineNumber()));
}

// ---------------------------------------------------------------- keys

QString CurrentScreenRes()
{
    // Gives for example "1920x1080 96 F13" for a font height of 13. Without DPI scaling the third
    // number is fixed at 96, and with no screen the size is 0x0. A change of any part selects
    // another set of sizes.
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize size = s ? s->size() : QSize(0, 0);
    const int dpi = (glScaleDPI && s) ? qRound(s->logicalDotsPerInch()) : 96;
    return QStringLiteral("%1x%2 %3 F%4").arg(size.width()).arg(size.height()).arg(dpi).arg(glFontHeight);
}

QString ScreenSubKey(const QString& subKey, const QString& screenRes)
{
    // Puts the screen between "Size" and the rest: "Size\grid" becomes "Size\1920x1080 96
    // F13\grid", where mid(4) supplies "\grid". Other sub-keys are shared by all screens.
    if (subKey == QLatin1String("Size") || subKey.startsWith(QLatin1String("Size\\"), Qt::CaseInsensitive))
        return QStringLiteral("Size\\") + screenRes + subKey.mid(4);
    return subKey;
}

QString AppRegKey() { return QStringLiteral("\\Software\\KEL\\") + glAppKey; }

QString CompSubKey(const QObject* component, bool addCmpName)
{
    // Parts are prepended while walking up, so the outermost container comes first: a grid "Grid"
    // in a panel "Panel" gives "Panel\Grid". Objects without a name add nothing.
    QStringList parts;
    if (addCmpName && component && !component->objectName().isEmpty())
        parts.prepend(component->objectName());
    for (const QObject* o = component ? component->parent() : nullptr; o; o = o->parent()) {
        // The window itself is left out, because GetRegKey already places the sub-key under the
        // form key.
        if (qobject_cast<const TfrmBase*>(o) || (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()))
            break;
        // A container can supply its own key part in place of its object name; an empty part drops
        // it from the path.
        const auto* rk = dynamic_cast<const IGetRegKey*>(o);
        const QString part = rk ? rk->RegKey() : o->objectName();
        if (!part.isEmpty())
            parts.prepend(part);
    }
    return parts.join(u'\\');
}

namespace {
QString& RegFileOverride()
{
    static QString path;
    return path;
}
} // namespace

QString StorageRegFile()
{
    return RegFileOverride().isEmpty() ? RegStore::pathForProgram(QStringLiteral("KelPos")) : RegFileOverride();
}

// Affects only stores made afterwards, as a store takes its registry object in its constructor. An
// empty path goes back to the program's own file.
void SetStorageRegFile(const QString& path) { RegFileOverride() = path; }

QString ProfileCopyDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        + QStringLiteral("/kel/profiles");
    // The directory is made if needed and its rights are set again on every call, for the owner
    // alone.
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

// ---------------------------------------------------------------- store

namespace {
TFrmStorage::ProfileDialogFn& ProfileDialog()
{
    static TFrmStorage::ProfileDialogFn fn;
    return fn;
}
} // namespace

// An empty function brings back the built-in dialog, see SaveProfileDlg.
void TFrmStorage::SetProfileDialog(ProfileDialogFn fn) { ProfileDialog() = std::move(fn); }

namespace {

// The registry shows a lazy write to everybody at once and only defers saving it. So every
// store of the process works on one registry object per file: a window's lazy write is seen
// by every other store at once, and reaches the file at the next forced write, when a store
// goes, when the application quits and, at the latest, when the process exits.
class TSharedRegistry {
public:
    static std::shared_ptr<RegStore> For(const QString& path)
    {
        TSharedRegistry& r = Instance();
        r.FlushWhenTheApplicationQuits();
        // The map holds weak pointers, so a registry object lives as long as some store uses it;
        // an expired entry is opened anew from the file.
        std::shared_ptr<RegStore> reg = r.FStores[path].lock();
        if (!reg) {
            reg = std::make_shared<RegStore>(RegFile{path});
            r.FStores[path] = reg;
        }
        return reg;
    }
    static void FlushAll() { Instance().Flush(); }

private:
    static TSharedRegistry& Instance()
    {
        static TSharedRegistry r;
        return r;
    }
    ~TSharedRegistry() { Flush(); }

    void Flush()
    {
        // Entries whose stores are all gone give a null pointer here and are skipped; their last
        // store flushed in its destructor.
        for (const auto& [path, weak] : FStores)
            if (const std::shared_ptr<RegStore> reg = weak.lock(); reg && reg->hasPendingWrites())
                reg->flush();
    }

    void FlushWhenTheApplicationQuits()
    {
        // Tried on each request, since the first store may be made before the application object
        // exists. FApp prevents a second connection and becomes null with the application, so a
        // later application object gets its own.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || FApp == app)
            return;
        FApp = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TSharedRegistry::FlushAll(); });
    }

    std::map<QString, std::weak_ptr<RegStore>> FStores;
    QPointer<QCoreApplication> FApp;
};

} // namespace

void FlushStorages() { TSharedRegistry::FlushAll(); }

TFrmStorage::TFrmStorage(QObject* owner)
    : QObject(owner), qrProfile(new TIBCQueryEx(this)), FReg(TSharedRegistry::For(StorageRegFile()))
{
    qrProfile->setObjectName(QStringLiteral("qrProfile"));
    qrProfile->SetSQL(QStringList{QStringLiteral("select f.*"), QStringLiteral("from form_profile f"),
                                  QStringLiteral("where f.profile=:profile and f.app_key=:app_key and f.form_key=:form_key")});
    qrProfile->SetSQLInsert(QStringLiteral("INSERT INTO FORM_PROFILE\n(PROFILE, APP_KEY, FORM_KEY, FORM_XML)\n"
                                           "VALUES\n(:PROFILE, :APP_KEY, :FORM_KEY, :FORM_XML)"));
    qrProfile->SetSQLUpdate(QStringLiteral("UPDATE FORM_PROFILE\nSET\nFORM_XML = :FORM_XML, CHANGE_TIME = current_timestamp(0)\n"
                                           "WHERE\nPROFILE = :Old_PROFILE AND APP_KEY = :Old_APP_KEY AND FORM_KEY = :Old_FORM_KEY"));
    // Deleting a profile only empties its XML and keeps the row, so the next save finds the row
    // and updates it. The last condition keeps the change time of a profile that is already empty.
    qrProfile->SetSQLDelete(QStringLiteral("UPDATE FORM_PROFILE\nSET\nFORM_XML = null, CHANGE_TIME = current_timestamp(0)\n"
                                           "WHERE\nPROFILE = :Old_PROFILE AND APP_KEY = :Old_APP_KEY AND FORM_KEY = :Old_FORM_KEY\n"
                                           "and not form_xml is null"));
}

TFrmStorage::~TFrmStorage()
{
    if (FReg)
        FReg->flush();
}

QString TFrmStorage::GetRegKey(const QString& subKey)
{
    if (FFormKey.isEmpty())
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TFrmStorage.FormKey")));
    if (glAppKey.isEmpty())
        throw Exception(QStringLiteral("Не инициализирована глобальная переменная %1").arg(QStringLiteral("glAppKey")));
    // Builds for example "\Software\KEL\<app key>\TfrmStock\Size\1920x1080 96 F13\grid". An empty
    // sub-key yields the key of the whole form.
    QString path = AppRegKey() + u'\\' + FFormKey;
    if (!subKey.isEmpty())
        path += u'\\' + ScreenSubKey(subKey, CurrentScreenRes());
    return path;
}

QString TFrmStorage::RequireSubKey(const QString& subKey)
{
    // An empty sub-key would mean the whole form key, which deleting or rewriting must not hit by
    // accident.
    if (subKey.isEmpty())
        throw Exception(QStringLiteral("Параметр ASubKey пуст"));
    return GetRegKey(subKey);
}

// The flush mode sits in the shared registry object, where another store may have left its own
// setting, so it has to be set right before each write.
void TFrmStorage::PrepareWrite() { FReg->setFlushEachWrite(FForceWrite); }

QString TFrmStorage::ReadStrKey(const QString& subKey, const QString& valueName, const QString& defValue)
{
    const QString key = GetRegKey(subKey);
    // The default stands in only for a value that is not there; a stored empty string is returned
    // as empty.
    if (!FReg->keyExists(key) || !FReg->valueExists(key, valueName))
        return defValue;
    return FReg->readString(key, valueName, defValue);
}

QString TFrmStorage::ReadStr(const QString& valueName, const QString& defValue)
{
    return ReadStrKey(FSubKey, valueName, defValue);
}

qint64 TFrmStorage::ReadIntKey(const QString& subKey, const QString& valueName, qint64 defValue)
{
    const QString s = ReadStrKey(subKey, valueName, QString());
    // Absent, empty and non-numeric texts all give the default: " 12 " reads as 12, "12a" as the
    // default.
    if (s.isEmpty())
        return defValue;
    bool ok = false;
    const qint64 v = s.trimmed().toLongLong(&ok);
    return ok ? v : defValue;
}

qint64 TFrmStorage::ReadInt(const QString& valueName, qint64 defValue) { return ReadIntKey(FSubKey, valueName, defValue); }

void TFrmStorage::WriteStrKey(const QString& subKey, const QString& valueName, const QString& value, const QString& defValue)
{
    // A value equal to its default is not kept, and an older one is removed. Reading must
    // therefore use the same default as writing, or the setting comes back changed.
    if (value == defValue) {
        DeleteValue(subKey, valueName);
        return;
    }
    const QString key = GetRegKey(subKey);
    PrepareWrite();
    FReg->writeString(key, valueName, value);
}

void TFrmStorage::WriteStr(const QString& valueName, const QString& value, const QString& defValue)
{
    WriteStrKey(FSubKey, valueName, value, defValue);
}

void TFrmStorage::WriteIntKey(const QString& subKey, const QString& valueName, qint64 value, qint64 defValue)
{
    // Numbers are compared with the default here and passed on with an empty one, which no
    // number's text equals: 0 with default -1 is stored as "0".
    if (value == defValue)
        DeleteValue(subKey, valueName);
    else
        WriteStrKey(subKey, valueName, QString::number(value), QString());
}

void TFrmStorage::WriteInt(const QString& valueName, qint64 value, qint64 defValue)
{
    WriteIntKey(FSubKey, valueName, value, defValue);
}

void TFrmStorage::WriteGroupMark(const QString& subKey)
{
    // The mark is the key's nameless value. ReadNode turns it into IsGroup, which makes the
    // profile take or leave the key as a whole. An empty argument means the current sub-key.
    const QString key = GetRegKey(subKey.isEmpty() ? FSubKey : subKey);
    PrepareWrite();
    FReg->writeString(key, QString(), QStringLiteral("IsGroup"));
}

void TFrmStorage::DeleteValue(const QString& subKey, const QString& valueName)
{
    const QString key = GetRegKey(subKey);
    if (!FReg->keyExists(key))
        return;
    PrepareWrite();
    FReg->deleteValue(key, valueName);
}

void TFrmStorage::DeleteSubKey(const QString& subKey)
{
    const QString key = RequireSubKey(subKey);
    if (FReg->keyExists(key)) {
        PrepareWrite();
        FReg->deleteKey(key);
    }
}

bool TFrmStorage::SubKeyExists(const QString& subKey) { return FReg->keyExists(RequireSubKey(subKey)); }

void TFrmStorage::ReadKeyList(const QString& subKey, QStringList& keys)
{
    const QString key = RequireSubKey(subKey);
    keys.clear();
    if (FReg->keyExists(key))
        keys = FReg->subKeys(key);
}

void TFrmStorage::ReadValueList(const QString& subKey, QStringList& values)
{
    const QString key = RequireSubKey(subKey);
    values.clear();
    if (FReg->keyExists(key))
        values = FReg->valueNames(key);
}

QString TFrmStorage::CurRegKey() { return GetRegKey(FSubKey); }

// ---------------------------------------------------------------- records

void TFrmStorage::SaveRecord(TDataSet* ds, const QString& subKey)
{
    // With no record to save, the one stored earlier stays as it is.
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    const QString key = subKey.isEmpty() ? ds->Name() : subKey;
    // The old record goes as a whole, so that a field now empty or back at its default leaves no
    // outdated value behind. With no key name at all this is skipped, as DeleteSubKey would throw.
    if (!key.isEmpty())
        DeleteSubKey(key);
    for (TField* f : ds->FieldList()) {
        if (f->FieldKind() != fkData)
            continue;
        const QString text = f->Text();
        // A field left out here receives its default expression in LoadRecord.
        if (!text.isEmpty() && text != f->DefaultExpression())
            WriteStrKey(key, f->FieldName(), text);
    }
}

void TFrmStorage::LoadRecord(TDataSet* ds, const QString& subKey)
{
    if (!ds)
        return;
    if (auto* mem = dynamic_cast<TMemTable*>(ds)) {
        FixDefaultExpr(mem);
        if (!mem->Active())
            mem->Open();   // made empty
    } else if (!ds->Active()) {
        ds->Open();
    }
    // The record is left in insert or edit state; posting or cancelling it is up to the caller.
    if (ds->IsEmpty())
        ds->Append();
    else
        ds->Edit();
    const QString key = subKey.isEmpty() ? ds->Name() : subKey;
    const QString path = GetRegKey(key);
    for (TField* f : ds->FieldList()) {
        if (f->FieldKind() != fkData)
            continue;
        if (FReg->keyExists(path) && FReg->valueExists(path, f->FieldName()))
            f->SetText(FReg->readString(path, f->FieldName()));
        else
            f->SetText(f->DefaultExpression());

        TDataSet* lookupDs = nullptr;
        QString lookupKey;
        TField* lf = FindLookupField(f);
        if (lf && lf->LookupDataSet()) {
            lookupDs = lf->LookupDataSet();
            // A lookup field that names no key fields is searched by the name of the field itself.
            lookupKey = lf->LookupKeyFields().isEmpty() ? f->FieldName() : lf->LookupKeyFields();
        }
        if (lookupDs) {
            if (!lookupDs->Active())
                lookupDs->Open();
            // A stored key may no longer exist in the lookup data. The field then falls back to
            // its default expression, or is cleared if it has none; that default is not looked up
            // in turn.
            if (f->IsNull() || !lookupDs->Locate(lookupKey, f->Value())) {
                if (f->DefaultExpression().isEmpty())
                    f->Clear();
                else
                    f->SetText(f->DefaultExpression());
            }
        }
    }
}

// ---------------------------------------------------------------- grids

namespace {

QString ColumnName(const QTableView* grid, int logical)
{
    // The name is what ties a stored layout to a column between runs: the field name, else the
    // header's user data, else the caption. A column known only by its caption loses its layout
    // when the caption changes.
    if (auto* ds = qobject_cast<TDataSource*>(grid->model()))
        if (TField* f = ds->FieldAt(logical))
            return f->FieldName();
    const QVariant user = grid->model()->headerData(logical, Qt::Horizontal, Qt::UserRole);
    if (user.isValid() && !user.toString().isEmpty())
        return user.toString();
    return grid->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
}

// One value per column: "<position>;<visible>;<width>".
void WriteLayout(RegStore& reg, const QString& key, const QTableView* grid)
{
    const QHeaderView* h = grid->horizontalHeader();
    // Clears entries of columns that are gone, and the group mark with them; creating the key
    // again keeps it present even for a grid without columns.
    reg.deleteKey(key);
    reg.createKey(key);
    // The header reports size 0 for a hidden section, so the default size is stored instead: a
    // hidden third column with default size 100 gives "2;0;100".
    for (int i = 0; i < h->count(); ++i)
        reg.writeString(key, ColumnName(grid, i),
                        QStringLiteral("%1;%2;%3").arg(h->visualIndex(i)).arg(h->isSectionHidden(i) ? 0 : 1)
                            .arg(h->isSectionHidden(i) ? h->defaultSectionSize() : h->sectionSize(i)));
}

struct ColumnLayout {
    int logical;
    int position;
    bool visible;
    int width;
};

std::vector<ColumnLayout> ReadLayout(RegStore& reg, const QString& key, const QTableView* grid)
{
    std::vector<ColumnLayout> r;
    if (!reg.keyExists(key))
        return r;
    const QHeaderView* h = grid->horizontalHeader();
    // Columns without an entry, or with one that is not three whole numbers, are left out, and the
    // caller leaves their layout alone. The result is in logical order.
    for (int i = 0; i < h->count(); ++i) {
        const QString name = ColumnName(grid, i);
        if (!reg.valueExists(key, name))
            continue;
        const QStringList parts = reg.readString(key, name).split(u';');
        if (parts.size() != 3)
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        ColumnLayout c{i, parts[0].toInt(&ok1), parts[1].toInt(&ok2) != 0, parts[2].toInt(&ok3)};
        if (ok1 && ok2 && ok3)
            r.push_back(c);
    }
    return r;
}

} // namespace

void TFrmStorage::SaveGrid(QTableView* grid, const QString& subKey, bool sizeOnly)
{
    // The layout key is emptied first: with no sub-key that would be the whole form key.
    const QString key = RequireSubKey(subKey);
    PrepareWrite();
    if (!sizeOnly) {
        WriteLayout(*FReg, key, grid);
        // Has to follow WriteLayout, which deletes the key and would take the mark with it.
        WriteGroupMark(subKey);
    }
    PrepareWrite();
    // The second copy is kept per screen and supplies the widths. ReadNode leaves "Size" out of
    // profiles, so only the first copy can travel to the database.
    WriteLayout(*FReg, GetRegKey(QStringLiteral("Size\\") + subKey), grid);
}

void TFrmStorage::RestoreGrid(QTableView* grid, const QString& subKey, bool sizeOnly)
{
    const QString key = RequireSubKey(subKey);
    QHeaderView* h = grid->horizontalHeader();
    if (!sizeOnly) {
        auto cols = ReadLayout(*FReg, key, grid);
        // Moving in order of stored position fills the header from the left, so later moves do not
        // disturb columns already placed. With A=2, B=0, C=1, B goes to 0, C to 1 and A to 2.
        // Counting targets afresh closes gaps: stored positions 0 and 3 become 0 and 1.
        std::sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
        int target = 0;
        for (const auto& c : cols) {
            h->moveSection(h->visualIndex(c.logical), std::min(target++, h->count() - 1));
            h->setSectionHidden(c.logical, !c.visible);
        }
    }
    // Widths come from the entry of the current screen alone; without one the grid keeps the
    // widths it has.
    for (const auto& c : ReadLayout(*FReg, GetRegKey(QStringLiteral("Size\\") + subKey), grid))
        if (c.width > 0)
            h->resizeSection(c.logical, c.width);
}

// ---------------------------------------------------------------- profiles

void TFrmStorage::WriteProfileCopy(const QByteArray& xml, const char* suffix) const
{
    // A slash in the form key would point into another directory, so it becomes an underscore. If
    // the file cannot be opened, the copy is skipped without an error.
    QFile f(ProfileCopyDir() + u'/' + QString(FFormKey).replace(u'/', u'_') + QLatin1String(suffix));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(xml);
    }
}

namespace {
void AttachProfileQuery(TIBCQueryEx* q)
{
    // Done at first use rather than in the constructor, since a store can exist before dmConnect
    // does. Reads and updates get separate transactions.
    if (!q->Connection() && dmConnect) {
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(dmConnect->trRead);
        q->SetUpdateTransaction(dmConnect->trWrite);
    }
}

QByteArray FieldBytes(TField* f)
{
    if (f->IsNull())
        return {};
    // The XML column may be text or binary; both come out as bytes, text in UTF-8, which matches
    // how SaveProfile fills the field.
    return IsStringType(f->DataType()) ? f->AsString().toUtf8() : f->AsBytes();
}
} // namespace

void TFrmStorage::SetFormKey(const QString& key)
{
    if (key != FFormKey) {
        FFormKey = key;
        FProfileLoaded = false;
    }
    // While there is no connection the flag stays false, so the next call with the same key tries
    // again; once loaded, repeated calls cost only the comparison.
    if (!FProfileLoaded)
        LoadProfile();
}

void TFrmStorage::LoadProfile()
{
    AttachProfileQuery(qrProfile);
    if (FFormKey.isEmpty() || !qrProfile->Connection() || !qrProfile->Connection()->Connected())
        return;
    TCfgTreeNode root(nullptr, FFormKey);
    qrProfile->Close();
    qrProfile->OpenWP({GetProfileName(), glAppKey, FFormKey});
    QByteArray xml;
    // A row with null XML is a deleted profile and counts as none.
    const bool found = !qrProfile->IsEmpty() && !qrProfile->FBN(u"FORM_XML")->IsNull();
    if (found)
        xml = FieldBytes(qrProfile->FBN(u"FORM_XML"));
    qrProfile->Close();
    if (found) {
        WriteProfileCopy(xml, "_load.xml");
        root.LoadFromXml(xml);
        CopyTreeToReg(root);
    }
    // Set also when no profile was found, which spares a query on each call. An exception above
    // leaves it false, so loading is tried again.
    FProfileLoaded = true;
}

namespace {
void CopyNode(TFrmStorage& st, RegStore& reg, const TCfgTreeNode& n, const QString& subKey, bool ancestorChecked)
{
    const QString key = st.GetRegKey(subKey);
    // A checked key replaces the local branch, so it is deleted before being filled. Below a
    // checked ancestor that has already happened. An unchecked key is there only as a path and is
    // merged, keeping other local values.
    if (n.Checked && !ancestorChecked && reg.keyExists(key))
        reg.deleteKey(key);
    reg.createKey(key);
    if (n.IsGroup)
        reg.writeString(key, QString(), QStringLiteral("IsGroup"));
    for (int i = 0; i < n.Count(); ++i) {
        const TCfgTreeNode* c = n.Items(i);
        // The root's own name is not part of the path, since GetRegKey adds the form key; its
        // children start the sub-key.
        if (c->IsKey)
            CopyNode(st, reg, *c, subKey.isEmpty() ? c->Name : subKey + u'\\' + c->Name, ancestorChecked || n.Checked);
    }
    for (int i = 0; i < n.Count(); ++i) {
        const TCfgTreeNode* c = n.Items(i);
        if (!c->IsKey)
            reg.writeString(key, c->Name, c->Value);
    }
}

void ReadNode(RegStore& reg, const QString& key, TCfgTreeNode& node, bool top)
{
    if (!reg.keyExists(key))
        return;
    node.IsGroup = reg.valueExists(key, QString()) && reg.readString(key, QString()) == QLatin1String("IsGroup");
    for (const QString& sub : reg.subKeys(key)) {
        // Sizes belong to one workstation's screen and stay out of the profile. The test applies
        // at the top level only, so a deeper key named "Size" is read.
        if (top && sub.compare(QLatin1String("Size"), Qt::CaseInsensitive) == 0)
            continue;
        auto* child = new TCfgTreeNode(&node, sub, true);
        ReadNode(reg, key + u'\\' + sub, *child, false);
    }
    for (const QString& v : reg.valueNames(key)) {
        // The nameless value is already carried as IsGroup, and CopyNode writes it back from
        // there.
        if (v.isEmpty())
            continue;
        auto* child = new TCfgTreeNode(&node, v, false);
        child->Value = reg.readString(key, v);
    }
}
} // namespace

void TFrmStorage::CopyTreeToReg(const TCfgTreeNode& root)
{
    PrepareWrite();
    // Read after PrepareWrite, so it holds this store's own mode. A lazy store leaves the copied
    // tree pending instead of saving it.
    const bool flush = FReg->flushEachWrite();
    FReg->setFlushEachWrite(false);   // one save for the whole tree
    CopyNode(*this, *FReg, root, QString(), false);
    FReg->setFlushEachWrite(flush);
    if (flush)
        FReg->flush();
}

std::unique_ptr<TCfgTreeNode> TFrmStorage::ReadRegTree()
{
    auto root = std::make_unique<TCfgTreeNode>(nullptr, FFormKey, true);
    ReadNode(*FReg, GetRegKey(QString()), *root, true);
    return root;
}

void TFrmStorage::SaveProfileDlg()
{
    auto root = ReadRegTree();
    // ReadRegTree sets no Checked flag, so what gets saved depends on the marks the dialog puts
    // into this tree. Confirming with nothing marked leads SaveProfile to delete the profile.
    const bool confirmed = ProfileDialog() ? ProfileDialog()(*root) : TfrmProfileDlg::Exec(*root);
    if (!confirmed)
        return;
    SaveProfile(*root);
}

void TFrmStorage::SaveProfile(const TCfgTreeNode& root)
{
    AttachProfileQuery(qrProfile);
    // Closes the query on every way out, exceptions included, and first cancels a record that was
    // not posted.
    struct Closer {
        TIBCQueryEx* q;
        ~Closer() { if (q->Active()) { if (q->State() != dsBrowse) q->Cancel(); q->Close(); } }
    } closer{qrProfile};
    qrProfile->Close();
    qrProfile->OpenWP({GetProfileName(), glAppKey, FFormKey});
    if (root.NeedSave()) {
        const QByteArray xml = root.SaveToXml();
        // A row emptied by an earlier delete is still found here and is edited, not inserted
        // again.
        if (qrProfile->IsEmpty()) {
            qrProfile->Append();
            qrProfile->FBN(u"PROFILE")->SetAsString(GetProfileName());
            qrProfile->FBN(u"APP_KEY")->SetAsString(glAppKey);
            qrProfile->FBN(u"FORM_KEY")->SetAsString(FFormKey);
        } else {
            qrProfile->Edit();
        }
        TField* f = qrProfile->FBN(u"FORM_XML");
        if (IsStringType(f->DataType()))
            f->SetAsString(QString::fromUtf8(xml));
        else
            f->SetValue(xml);
        qrProfile->Post();
        // Comes after Post, so the local copy shows only a profile the post accepted.
        WriteProfileCopy(xml, "_save.xml");
    } else if (!qrProfile->IsEmpty()) {
        qrProfile->Delete();
    }
}

// ---------------------------------------------------------------- application store

TFrmStorage* AppStorage()
{
    // The application object owns the store, and the pointer turns null when it is destroyed, so a
    // later call makes a new one.
    static QPointer<TFrmStorage> store;
    if (!store) {
        store = new TFrmStorage(QCoreApplication::instance());
        store->setObjectName(QStringLiteral("AppStorage"));
        // Must precede SetFormKey, which may copy a profile into the registry and saves it at once
        // only in this mode.
        store->SetForceWrite(true);
        store->SetFormKey(QStringLiteral("AppParams"));
    }
    return store;
}

} // namespace kel::pos
