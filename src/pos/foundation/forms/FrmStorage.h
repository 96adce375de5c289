#pragma once
// The per-user settings of every window and of the program: one store per window plus the
// application store, all in the registry store under "Software\KEL\<glAppKey>". Sub-keys
// "Size" and "Size\..." are kept per screen; a value equal to its default is deleted, not
// written. Form profiles (FORM_PROFILE) carry chosen keys into every user's store.
//   TFrmStorage* st = form->Storage();          // FormKey set, profile applied once
//   st->WriteIntKey("Size", "Width", 800);  int w = st->ReadIntKey("Size", "Width", 640);
#include "foundation/db/IBCQueryEx.h"
#include "registry/RegStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QTableView;
class QWidget;

namespace kel::pos {

class TDataSet;

// A node of the settings tree a profile carries: a key (with children) or a value.
class TCfgTreeNode {
public:
    // With a parent the node is appended to the parent's children.
    explicit TCfgTreeNode(TCfgTreeNode* parent = nullptr, const QString& name = {}, bool isKey = true);
    TCfgTreeNode(const TCfgTreeNode&) = delete;
    TCfgTreeNode& operator=(const TCfgTreeNode&) = delete;

    TCfgTreeNode* Parent = nullptr;
    QString Name;
    QString Value;
    bool IsKey = true;
    bool IsGroup = false;
    bool Checked = false;

    int Count() const { return int(FChildren.size()); }
    TCfgTreeNode* Items(int i) const { return FChildren[size_t(i)].get(); }
    TCfgTreeNode* Find(const QString& name) const;   // case-insensitive, first match
    void Clear() { FChildren.clear(); }
    bool InGroup() const;       // some ancestor is a group
    bool NeedSave() const;      // goes into the profile

    // The profile document (UTF-8, indented) and its reading; this node is the root.
    QByteArray SaveToXml() const;
    void LoadFromXml(const QByteArray& xml);   // raises on a malformed document

private:
    std::vector<std::unique_ptr<TCfgTreeNode>> FChildren;
};

// A component that owns others and names their storage key itself (the grid frame).
class IGetRegKey {
public:
    virtual ~IGetRegKey() = default;
    virtual QString RegKey() const = 0;
};

// "%dx%d %d F%d": screen width, height, DPI (the screen's when glScaleDPI, else 96), font height.
QString CurrentScreenRes();
// Leading "Size" (exact) or "Size\" (any case) becomes "Size\<screen>"; anything else stays.
QString ScreenSubKey(const QString& subKey, const QString& screenRes);
QString AppRegKey();   // "\Software\KEL\" + glAppKey
// Storage sub-key of a component inside a window: owners (outermost first) up to the form,
// each by its RegKey or object name; with addCmpName the component's own name last.
QString CompSubKey(const QObject* component, bool addCmpName);

// The registry store file the settings go to; tests and the program may name another.
QString StorageRegFile();
void SetStorageRegFile(const QString& path);
// The folder only the user can read (0700) where profile copies go.
QString ProfileCopyDir();

// Saves every store's lazy writes now. They are seen by every store of the process at once
// and saved at a forced write, when a store goes, when the application quits and at exit.
void FlushStorages();

class TFrmStorage : public QObject {
public:
    explicit TFrmStorage(QObject* owner = nullptr);
    ~TFrmStorage() override;   // saves lazy writes

    TIBCQueryEx* qrProfile;

    const QString& FormKey() const { return FFormKey; }
    // A new key, or the same while its profile is not applied yet: applies the database
    // profile once the main connection is open.
    void SetFormKey(const QString& key);
    const QString& SubKey() const { return FSubKey; }
    void SetSubKey(const QString& key) { FSubKey = key; }
    bool ForceWrite() const { return FForceWrite; }
    void SetForceWrite(bool v) { FForceWrite = v; }
    bool ProfileLoaded() const { return FProfileLoaded; }

    QString ReadStrKey(const QString& subKey, const QString& valueName, const QString& defValue = {});
    QString ReadStr(const QString& valueName, const QString& defValue = {});
    qint64 ReadIntKey(const QString& subKey, const QString& valueName, qint64 defValue);
    qint64 ReadInt(const QString& valueName, qint64 defValue);
    void WriteStrKey(const QString& subKey, const QString& valueName, const QString& value,
                     const QString& defValue = {});
    void WriteStr(const QString& valueName, const QString& value, const QString& defValue = {});
    static constexpr qint64 NoDefault = std::numeric_limits<qint64>::min();
    void WriteIntKey(const QString& subKey, const QString& valueName, qint64 value, qint64 defValue = NoDefault);
    void WriteInt(const QString& valueName, qint64 value, qint64 defValue = NoDefault);
    void WriteGroupMark(const QString& subKey);
    void DeleteValue(const QString& subKey, const QString& valueName);
    void DeleteSubKey(const QString& subKey);
    bool SubKeyExists(const QString& subKey);
    void ReadKeyList(const QString& subKey, QStringList& keys);
    void ReadValueList(const QString& subKey, QStringList& values);
    QString CurRegKey();

    void SaveRecord(TDataSet* ds, const QString& subKey = {});
    void LoadRecord(TDataSet* ds, const QString& subKey = {});
    // Column order, visibility and widths of a table view; widths per screen. The sub-key must
    // not be empty ("Параметр ASubKey пуст"): saving empties it first.
    void SaveGrid(QTableView* grid, const QString& subKey, bool sizeOnly);
    void RestoreGrid(QTableView* grid, const QString& subKey, bool sizeOnly);

    // Reads the registry below the form key into a tree (the top-level "Size" left out).
    std::unique_ptr<TCfgTreeNode> ReadRegTree();
    // Writes a tree into the registry below the form key (a checked key replaces its key).
    void CopyTreeToReg(const TCfgTreeNode& root);
    // The road of the profile action: tree, dialog, FORM_PROFILE written or reset.
    void SaveProfileDlg();
    // Stores the tree's choice: the row written, or its XML cleared when nothing is chosen.
    void SaveProfile(const TCfgTreeNode& root);
    static QString GetProfileName() { return QStringLiteral("default"); }

    // The dialog of the profile road (TfrmProfileDlg); tests put their own, an empty
    // function brings the dialog back.
    using ProfileDialogFn = std::function<bool(TCfgTreeNode& root)>;
    static void SetProfileDialog(ProfileDialogFn fn);

    // The full path of the form key plus the screen-substituted sub-key.
    QString GetRegKey(const QString& subKey);
    // The registry store behind this one, for a writer that must know whether its save happened.
    RegStore& Registry() const { return *FReg; }

private:
    QString RequireSubKey(const QString& subKey);
    void PrepareWrite();
    void LoadProfile();
    void WriteProfileCopy(const QByteArray& xml, const char* suffix) const;

    QString FFormKey;
    QString FSubKey;
    std::shared_ptr<RegStore> FReg;   // one per file for the whole process
    bool FProfileLoaded = false;
    bool FForceWrite = false;
};

// The application store: created on first use, flushes every write, FormKey "AppParams".
TFrmStorage* AppStorage();

} // namespace kel::pos
