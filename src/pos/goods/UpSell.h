#pragma once
// "Замены": other goods of the master row's consumer category that the department stocks, one
// party per goods (highest employee score, then earliest expiry, then earliest delivery), those
// in the master's price segment first. Synonyms (the same international name) are tinted, goods
// that score no better than the master are greyed; "Только с баллами" keeps only those with a
// positive score. "Добавить в чек" hands the party to the sale window or to the master's own
// choice (the stock list, all goods).
#include "DockGridBase.h"

#include "money/Money.h"

class QLabel;
class QStatusBar;

namespace kel::pos {

class TPaintGrid;
class TPaintItemList;

class TdfUpSell : public TfrmDockGridBase {
    Q_OBJECT
public:
    explicit TdfUpSell(QWidget* owner = nullptr);
    ~TdfUpSell() override;

    QWidget* plHeader;        // the caption, shown only while the panel is fixed
    QLabel* lbHeader;
    QStatusBar* StatusBar;    // the current row's key phrase (blue)
    QLabel* sbKeyPhrase;
    QAction* actAddItem = nullptr;   // "Добавить в чек"
    QAction* actScoreOnly;    // "Только с баллами"
    TIBCQueryEx* qrMainItem;  // price segment and score of the master party
    TIBCQueryEx* qrMainMed;   // price segment of a price within a goods' category

    bool ScoreOnly() const;
    int MInterID() const { return FMInterID; }
    Money MainScore() const { return FMainScore; }

    void UpdateActions() override;
    // Synonym and "no better" tests of the current row (the highlighting's event items).
    bool EventItemTrue(const QString& itemID);
    // The status bar follows the key-phrase column: shown only while the column is hidden.
    void UpdateStatusBarVisible();

protected:
    void ItemsBeforeOpen() override;
    void GridTimer() override;
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void actAddItemExecute();
    void actScoreOnlyExecute();
    void PopulateDefItems(TPaintGrid& grid, TPaintItemList& items);

    int FMInterID = 0;
    Money FMainScore;
};

} // namespace kel::pos
