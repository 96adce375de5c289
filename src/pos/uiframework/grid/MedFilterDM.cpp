/*
 * Keeps a list of goods codes in step between the med_filter table and the clipboard. SetFilter
 * writes the table, commits, then fills the clipboard and remembers that text in FLastBuff.
 * GetFilter compares the clipboard with FLastBuff: the same text means these codes were already
 * stored, while another text is checked and sent through SetFilter. This must happen before qrGet
 * runs, because it widens the stored rows, not the clipboard text, to their analogue groups.
 */
#include "MedFilterDM.h"

#include "Clipboard.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace kel::pos {

namespace {

const QString kNoCodes = QStringLiteral("Буфер обмена не содержит коды товаров!");

TIBCQueryEx* NewQuery(QObject* owner, const QString& name, bool write, const QStringList& sql)
{
    auto* q = new TIBCQueryEx(owner);
    q->setObjectName(name);
    if (dmConnect) {
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(write ? dmConnect->trWrite : dmConnect->trRead);
        q->SetUpdateTransaction(dmConnect->trWrite);
    }
    // Writing queries do not commit by themselves, so the delete and the inserts of SetFilter form
    // one transaction.
    q->SetAutoCommit(!write);
    q->SetSQL(sql);
    return q;
}

} // namespace

TdmMedFilter::TdmMedFilter(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmMedFilter"));
    qrClear = NewQuery(this, QStringLiteral("qrClear"), true, {QStringLiteral("delete from med_filter")});
    qrAdd = NewQuery(this, QStringLiteral("qrAdd"), true,
                     {QStringLiteral("insert into med_filter(med_id) values(:med_id)")});
    // A medicine without ANALOG_ID is grouped under its own MED_ID. A stored code whose ANALOG_ID
    // is 50 thus finds the medicines with ANALOG_ID 50, and medicine 50 itself if its ANALOG_ID is
    // null. Two stored codes of one group find the same goods, hence the distinct.
    qrGet = NewQuery(this, QStringLiteral("qrGet"), false,
                     {QStringLiteral("select distinct md.MED_ID"),
                      QStringLiteral("from  med_filter f, medicine a, medicine md"),
                      QStringLiteral("where a.MED_ID=f.MED_ID and coalesce(md.ANALOG_ID, md.MED_ID)=coalesce(a.ANALOG_ID, a.MED_ID)"),
                      QStringLiteral("order by 1")});
}

void TdmMedFilter::SetFilter(const QStringList& medList)
{
    TIBCTransaction* tr = qrClear->Transaction();
    try {
        qrClear->ExecWP();
        for (const QString& code : medList) {
            bool ok = false;
            const int id = code.toInt(&ok);
            // Thrown before the commit, so the rollback below brings back the deleted rows.
            if (!ok)
                throw Exception(QStringLiteral("'%1' не является допустимым целым значением").arg(code));
            qrAdd->ExecWP({id});
        }
        tr->Commit();
        QString text;
        for (const QString& code : medList)
            text += code + QStringLiteral("\r\n");
        Clipboard().SetText(text);
        FLastBuff = text;
    } catch (...) {
        if (tr->Active())
            tr->Rollback();
        throw;
    }
    if (tr->Active())
        tr->Rollback();
}

void TdmMedFilter::GetFilter(QStringList& medList, bool useAnalog)
{
    const QString buff = Clipboard().Text();
    // CR and LF each split the text; the empty parts between them and after the last line are
    // dropped.
    const QStringList lines = buff.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        throw EWarning(QStringLiteral("Буфер обмена пуст!"));
    medList.clear();
    if (buff != FLastBuff) {
        try {
            for (const QString& line : lines) {
                bool ok = false;
                const int id = line.toInt(&ok);
                if (!ok)
                    throw Exception(QStringLiteral("'%1' не является допустимым целым значением").arg(line));
                // Writing the number back drops leading zeros: "007" is stored as "7".
                medList << QString::number(id);
            }
        } catch (Exception& e) {
            e.setMessage(kNoCodes + QStringLiteral("\r\n") + e.message());
            // The caller gets no half-read list along with the error.
            medList.clear();
            throw;
        }
        SetFilter(medList);
    } else {
        medList = lines;
    }
    if (useAnalog) {
        medList.clear();
        try {
            qrGet->Open();
            for (qrGet->First(); !qrGet->Eof(); qrGet->Next())
                medList << qrGet->Fields(0)->AsString();
        } catch (...) {
            qrGet->Close();
            throw;
        }
        qrGet->Close();
        if (medList.isEmpty())
            throw Exception(kNoCodes + QStringLiteral("\r\nВ БД не найдено ни одного кода."));
    }
    // Sorts as strings, so "1000" comes before "101", unlike the numeric order of qrGet; the
    // binary search in TMedList::OnFilter relies on it.
    std::sort(medList.begin(), medList.end());
}

TdmMedFilter* dmMedFilter()
{
    static QPointer<TdmMedFilter> module;
    if (!module)
        module = new TdmMedFilter(QCoreApplication::instance());
    return module;
}

} // namespace kel::pos
