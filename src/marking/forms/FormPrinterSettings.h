#pragma once
// The label offsets window: the two offsets for 203 dpi label printers, typed or taken from one of
// the back office's label templates ("Office\BarCodes\" in PRINT_FORMS) that a search thread
// lists with the R parameter of their [init] section.
//   TFormPrinterSettings w(owner);  w.database = params;
//   if (w.exec() == QDialog::Accepted) use(w.get_offset_x(), w.get_offset_y());
#include "fb/Attachment.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kel::fb {
class Transaction;
}

namespace kel::marking {

extern const QString kLabelTemplateFolder;   // "Office\BarCodes\"

// The R parameter of a template's [init] section: Rx and Ry as the digits stand.
struct LabelOffsets {
    QString rx;
    QString ry;
};
// The first line of the [init] section (header matched in any case) that reads "R x, y"; none
// when the section is missing, ends first or holds no such line.
std::optional<LabelOffsets> ReadInitOffsets(const QString& template_text);

// A stored template's bytes as text: UTF-8 after its byte-order mark, Windows-1251 otherwise.
QString LabelTemplateText(const QByteArray& rep_xml);

// The text of a live template by its name under the folder; empty when there is none.
QString get_label_xml(fb::Transaction& transaction, const QString& name);   // the search's own
QString get_label_xml(const QString& name);                                  // the main dataset

// Delphi's StrToIntDef: decimal with an optional sign, or hexadecimal after "$" or "0x".
int StrToIntDef(const QString& text, int fallback);

// Writes both offsets to keldb.ini, section [KelShowDataMatrix], in place; a missing file is
// not created. Throws std::runtime_error when the file cannot be read or written.
void SaveLabelOffsets(const QString& ini_file_name);

class TFormPrinterSettings;

// Lists the templates on a connection of its own and hands each row and the end to the window's
// thread. Once the window closes (stop) or is gone, nothing more reaches it.
class TThread_search_labels : public QThread {
    Q_OBJECT
public:
    TThread_search_labels(const fb::ConnectParams& database, TFormPrinterSettings* window);
    ~TThread_search_labels() override;

    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // For tests: runs on the search thread before each template is read.
    static std::function<void(const QString& name)> before_template;
    // Waits until every search has ended; false when some still runs after timeout_ms.
    static bool WaitForSearches(int timeout_ms);

signals:
    void labelFound(const QString& name, const QString& rx, const QString& ry);
    void searchEnded();

protected:
    void run() override;

private:
    void add_label(fb::Transaction& transaction, const QString& name);

    fb::ConnectParams database_;
    QPointer<TFormPrinterSettings> window_;   // read on the window's thread only
    std::atomic<bool> stopped_{false};
};

class TFormPrinterSettings : public QDialog {
    Q_OBJECT
public:
    explicit TFormPrinterSettings(QWidget* parent = nullptr);
    ~TFormPrinterSettings() override;

    fb::ConnectParams database;   // where the search looks; none: the search finds nothing
    // The application's error message; a message box owned by the window when not set.
    std::function<void(QWidget* owner, const QString& text)> show_error;

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* e_offset_x = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* e_offset_y = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* l_wait = nullptr;
    QTableWidget* sg = nullptr;
    QPlainTextEdit* MemoFile = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* b_cancel = nullptr;
    QPushButton* b_ok = nullptr;

    int get_offset_x() const;
    int get_offset_y() const;
    void e_offsetChange();
    void sgDblClick();
    void sgSelectCell(int column, int row);
    // Rows are counted as the grid shows them: row 0 is the header.
    int sgRowCount() const;
    int sgRow() const;
    QString sgCell(int column, int row) const;
    // A found template as the search hands it over.
    void AddLabelRow(const QString& name, const QString& rx, const QString& ry);
    void SearchEnded();
    TThread_search_labels* search() const { return search_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stopSearch();
    void fitFieldsPanel();

    QPointer<TThread_search_labels> search_;
    bool closed_ = false;
};

extern TFormPrinterSettings* FormPrinterSettings;

} // namespace kel::marking
