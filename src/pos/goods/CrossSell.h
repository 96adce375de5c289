#pragma once
// "Допродажи": for every category chained to the master row's category, the best stocked party
// of each price segment (at most three rows per category), grouped by category in the chain's
// rating order, with an optional second group level by the chain's key phrase ("Ключевая фраза
// в таблице"). The rows are read by qrItems and copied into tbItems, where each group gets a
// heading row of its own above its parties.
#include "DockGridBase.h"

#include <QStringList>

class QLabel;
class QStatusBar;

namespace kel::pos {

class TMemTable;
class TPaintGrid;
class TPaintItemList;

class TdfCrossSell : public TfrmDockGridBase {
    Q_OBJECT
public:
    // What a row of tbItems is.
    enum TRowKind { rkItem = 0, rkCategory = 1, rkKeyPhrase = 2 };

    explicit TdfCrossSell(QWidget* owner = nullptr);
    ~TdfCrossSell() override;

    TMemTable* tbItems;
    QWidget* plHeader;         // "Допродажи", shown only while the panel is fixed
    QLabel* lbHeader;
    QWidget* plKeyPhrase;      // the bottom panel: key-phrase label and, with the option off, the status bar
    QLabel* lbKeyPhrase;
    QStatusBar* StatusBar;     // the row's storage place
    QLabel* sbPlace;
    QAction* actAddItem = nullptr;   // "Добавить в чек"
    QAction* actKeyPhraseInGrid;   // "Ключевая фраза в таблице"

    // The group fields in level order: the category key, then the key phrase while the option is on.
    const QStringList& GroupLevels() const { return FGroupLevels; }
    bool KeyPhraseInGrid() const { return actKeyPhraseInGrid->isChecked(); }
    // Applies the option: the key-phrase panel, where the status bar sits and the group levels.
    void ApplyKeyPhraseOption(bool on);

    void UpdateActions() override;

protected:
    void FormCreate() override;
    void FormShow() override;
    void GridTimer() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FillItems();
    void actAddItemExecute();
    void actKeyPhraseInGridExecute();
    void PopulateDefItems(TPaintGrid& grid, TPaintItemList& items);
    bool ItemRow() const;

    QStringList FGroupLevels;
};

} // namespace kel::pos
