#pragma once
// The designer of print forms, for what the renderer prints: the tree of pages, bands and
// objects, the properties of the chosen object, the data tree of the report datasets with
// their aliases and of the variables by category (a double click puts the reference into the
// chosen text), and the preview. Opening and saving a form go through the owner's hooks (the
// print manager stores forms in the database); without a hook, files are used.
//   designer.OnSaveReport = [&](TKelReport& r, bool saveAs) { return store(r, saveAs); };
//   designer.Execute(report);
#include <QDialog>
#include <QPointer>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QTableWidget;

namespace kel::pos {

class TKelReport;
class TRepNode;

class TKelReportDesigner : public QDialog {
public:
    explicit TKelReportDesigner(QWidget* parent = nullptr);
    ~TKelReportDesigner() override;

    // Hooks of the owner; each returns whether it saved / loaded.
    std::function<bool(TKelReport& report, bool saveAs)> OnSaveReport;
    std::function<bool(TKelReport& report)> OnLoadReport;
    std::function<void()> OnShow;   // called when the designer window is shown

    // Runs the designer modally on the report (the report is edited in place).
    int Execute(TKelReport& report);
    TKelReport* Report() const { return FReport.data(); }

    // Rebuilds the data tree (datasets, aliases, variables) from the report.
    void RefreshDataTree();
    // Rebuilds the object tree after the template changed (load, new form).
    void RefreshObjects();

    // ---- the commands of the tool bar and menu
    void NewReport();
    bool OpenReport();            // load hook, or a .fr3 file
    bool SaveReport(bool saveAs); // save hook, or a .fr3 file
    void PreviewReport();
    // Adds an object to the chosen band (or a band to the chosen page); the new object.
    TRepNode* AddBand(const QString& className);
    TRepNode* AddMemo();
    TRepNode* AddLine();
    void DeleteSelected();
    // Puts a [ ] reference at the end of the chosen text object.
    void InsertReference(const QString& reference);

    // The object chosen in the tree; Select chooses one by name.
    TRepNode* Selected() const;
    bool Select(const QString& name);
    // Sets a property of the chosen object, checking the template; false (and the old value kept)
    // when the result is refused, the message shown.
    bool SetSelectedProp(const QString& prop, const QString& value);

    QTreeWidget* ObjectTree() const { return FObjects; }
    QTreeWidget* DataTree() const { return FData; }
    QTableWidget* PropertyTable() const { return FProps; }
    bool Modified() const { return FModified; }

private:
    TRepNode* AddView(const QString& className, const QString& prefix, const QString& height);
    void ShowProps();
    void PropEdited(int row, int column);
    void DataActivated(QTreeWidgetItem* item);
    void UpdateCaption();
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;   // Esc asks about unsaved changes as closing does

    QPointer<TKelReport> FReport;
    QTreeWidget* FObjects = nullptr;
    QTreeWidget* FData = nullptr;
    QTableWidget* FProps = nullptr;
    QString FSelName;   // the chosen object, by name
    bool FFilling = false;
    bool FClosing = false;
    bool FModified = false;
};

} // namespace kel::pos
