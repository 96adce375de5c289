#pragma once
// The code re-binding window: a scanned code shows the SID it is bound to, that SID's goods,
// its parties in the node's departments and its active codes; when the goods agree with the
// party chosen in the main window, a button binds the code to that party's SID. It works on a
// connection of its own and is the only place that writes TAG_STOCK.
//   TFormRebind w(MakeSecondDatabase(registry), show_message);
//   w.db_path = path;  w.goods_code = ...;  w.party_iid = ...;  w.goods_name = ...;  w.exec();
#include "deskdb/FirebirdDatabase.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTableWidget;
class QTimer;

namespace kel::marking {

class KeyPreview;

class TFormRebind : public QDialog {
    Q_OBJECT
public:
    using ShowMessage = std::function<void(QWidget* owner, QMessageBox::Icon icon, const QString& text)>;

    TFormRebind(std::unique_ptr<deskdb::FirebirdDatabase> database, ShowMessage show_message,
                QWidget* parent = nullptr);
    ~TFormRebind() override;

    std::unique_ptr<deskdb::FirebirdDatabase> db;
    QString db_path;
    QString node_id;
    QString goods_code;
    QString goods_name;
    QString party_iid;
    QString bind_sid;
    quint16 prefix_key = 45;   // the main window's scanner prefix key
    bool skip_key_press = false;
    int copy_col = 0;
    // Runs after a code was bound, with its SGTIN: the main window reloads its party.
    std::function<void(const QString& sgtin)> after_bind;

    QLabel* l_title0 = nullptr;
    QLabel* l_title = nullptr;
    QLineEdit* e_sgtin = nullptr;
    QLabel* l_sid = nullptr;
    QLabel* l_sgtin_count = nullptr;
    QLabel* l_med_name = nullptr;
    QTableWidget* sg = nullptr;
    QLabel* l_warning = nullptr;
    QLabel* l_message = nullptr;
    QLabel* l_reason = nullptr;   // why the button is off when the goods disagree
    QPushButton* sb_bind = nullptr;
    QTimer* TimerAfterShow = nullptr;
    QMenu* pu_sid = nullptr;
    QAction* pu_sid_copy = nullptr;
    QMenu* pu_munu = nullptr;
    QAction* pu_copy = nullptr;

    static QString extract_sgtin(const QString& text);
    void reset(bool clear_code);
    void FormShow();
    void TimerAfterShowTimer();
    void e_sgtinChange();
    void sb_bindClick();
    void FormKeyDown(QKeyEvent* event);
    void FormKeyPress(QKeyEvent* event);
    void pu_sidPopup();
    void pu_sid_copyClick();
    void pu_copyClick();
    // Rows as the grid counts them: row 0 is the header.
    int sgRowCount() const;
    QString sgCell(int column, int row) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;   // FormClose

private:
    void setSgRowCount(int count);
    void setSgCell(int column, int row, const QString& text);
    void sgMouseDown(const QPoint& pos);
    void placeNotes();

    ShowMessage show_message_;
    KeyPreview* key_preview_ = nullptr;
};

extern TFormRebind* FormRebind;

} // namespace kel::marking
