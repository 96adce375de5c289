#pragma once
// "Замены и допродажи": the master row's consumer category (when it allows substitutes) and its
// chained categories on the left, the department's stock of the chosen category on the right
// (goods rank first, then the employee score and the markup). "Выбор" hands the party to the
// master's choice or to the sale window.
#include "uiframework/docking/DfBase.h"

class QSplitter;

namespace kel::pos {

class TfrGridEx;
class TIBCQueryEx;
class TPaintGrid;
class TPaintItemList;

class TdfTKChains : public TdfBase {
    Q_OBJECT
public:
    explicit TdfTKChains(QWidget* owner = nullptr);
    ~TdfTKChains() override;

    TfrGridEx* frGroups;
    TfrGridEx* frItems;
    QSplitter* Splitter;
    TIBCQueryEx* qrGroups;
    TIBCQueryEx* qrItems;
    QAction* actChoice = nullptr;   // "Выбор"

    // Reads the master's party and international name; a new party (or none) reopens the groups.
    void RefreshItems() override;
    void UpdateActions() override;
    qint64 IID() const { return FIID; }
    int MNN() const { return FMNN; }
    // The items' "Синоним" test of the current row.
    bool EventItemTrue(const QString& itemID);

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void GroupsScrolled();
    void ItemsFocusedOrTicked();
    void actChoiceExecute();

    qint64 FIID = 0;
    int FMNN = -1;
};

} // namespace kel::pos
