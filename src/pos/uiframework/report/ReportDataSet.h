#pragma once
// A dataset as a report sees it: a user name the template refers to ("Отчет"), the field aliases
// ("FIELD=readable name", one line per field; an empty list shows every field under its own
// name) and the walk over the rows. The walk is the dataset's own unless the owner replaces
// first/next/prior and the end-of-data test, which is how a window restricts a report to the
// rows selected in its grid; RecNo counts the rows walked from 0.
//   TKelReportDataSet ds(owner);  ds.SetUserName("Отчет");  ds.SetDataSet(qrMain);
//   ds.FieldAliases() = QStringList{"NAME=Товар", "QTTY=Количество"};
#include "foundation/db/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kel::pos {

class TKelReportDataSet : public QObject {
public:
    explicit TKelReportDataSet(QObject* owner = nullptr);

    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& name) { FUserName = name; }
    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* dataSet) { FDataSet = dataSet; }
    // Whether the report closes the dataset when it has walked it (it opens a closed one).
    bool CloseDataSource() const { return FCloseDataSource; }
    void SetCloseDataSource(bool v) { FCloseDataSource = v; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }

    QStringList& FieldAliases() { return FFieldAliases; }
    const QStringList& FieldAliases() const { return FFieldAliases; }
    // The field shown under an alias (exact), or null.
    TField* FieldOfAlias(const QString& alias) const;
    // The aliases in list order (every field's name when the list is empty).
    QStringList Aliases() const;

    // The walk. Replacing handlers: empty functions give the dataset's own behaviour back.
    std::function<void()> OnFirst, OnNext, OnPrior;
    std::function<void(bool& eof)> OnCheckEOF;
    void First();
    void Next();
    void Prior();
    bool Eof() const;
    int RecNo() const { return FRecNo; }   // from 0, the rows walked since First

    // Called by the report around a run.
    void Initialize();
    void Finalize();

private:
    QString FUserName;
    QPointer<TDataSet> FDataSet;
    QStringList FFieldAliases;
    bool FCloseDataSource = false;
    bool FEnabled = true;
    bool FOpenedHere = false;
    int FRecNo = 0;
};

} // namespace kel::pos
