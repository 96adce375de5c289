#pragma once
// The movement history of a stock party: every document of the chosen department with a line of
// the party or of another party of the same SID, with the running balance of each party, the
// pack quantity of the codes on those lines, and a closing row that sets the stock the main
// window shows beside the pack stock of the party's codes.
//   ShowPartyHistory(iid, goods_name, stock_text, QString::number(dep_id));   // modal
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <array>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTableWidget;

namespace kel::marking {

// "2,5/10" for 25 parts of a pack of 10, "3/10" for 3, "-3" for -30. A divisor of 0 (a NULL one
// reads as 0) cannot make packs: the quantity shows as the plain number of parts, as in the
// stock list.
QString FormatPackQtty(qint64 qtty, qint64 divisor);
// 0 "Новый", 1 "Коррекция", 2 "Закрыт", 3 "Удален", any other its number.
QString DocStatusText(int status);

// One document of a party as the history statement reads it.
struct HistoryDoc {
    qint64 doc_id = 0;
    qint64 ref_id = 0;
    int doctype = 0;
    int status = 0;
    QString type_name;
    QDateTime closedate;   // null while the document is not closed
    qint64 qtty = 0;
    qint64 divisor = 0;
    QString tags;          // the pack quantity of the codes on the party's lines, as read
};

using HistoryRow = std::array<QString, 7>;

// The grid rows of one party's documents, in the order read, with its running balance: a
// stock count (type 19 or 21) shows its difference to the balance and, closed, sets the
// balance; the closed correction (type 20) read right after its count is relabelled and leaves
// the balance alone; every other closed document moves it by its quantity.
std::vector<HistoryRow> PartyHistoryRows(const QString& iid, const std::vector<HistoryDoc>& docs);

// Statements of the history; every value is a parameter.
QString HistorySidSql();        // (IID)
QString HistoryPartiesSql();    // (SID)
QString HistoryDocsSql();       // (IID, IID, IID, IID, department)
QString HistoryTagStockSql();   // (SID)

class TFormHistory : public QDialog {
    Q_OBJECT
public:
    explicit TFormHistory(QWidget* parent = nullptr);
    ~TFormHistory() override;

    QLabel* l_med_name = nullptr;
    QTableWidget* sg = nullptr;
    QMenu* pu_history = nullptr;
    QAction* pu_history_copy = nullptr;
    int copy_col = 0;

    // Reads the history through the main window's dataset. A party without an ITEMS row has no
    // SID: no statement runs for it and the grid keeps its header and an empty closing row.
    void Fill(const QString& iid, const QString& goods_name, const QString& stock_text, const QString& dep_id);
    void pu_history_copyClick();

private:
    void sgMouseDown(const QPoint& pos);
};

extern TFormHistory* FormHistory;

// Creates, fills and shows the window modally; a database error goes up before it shows.
void ShowPartyHistory(const QString& iid, const QString& goods_name, const QString& stock_text,
                      const QString& dep_id, QWidget* owner = nullptr);

} // namespace kel::marking
