/*
 * Reads one code typed into a frameless dialog. An event filter on the input field turns Enter
 * into an accepted result and Esc into a rejected one. The field is emptied when the dialog shows,
 * not when it closes, so the caller can still read e_scanner once exec has returned.
 */
#include "marking/forms/FormScanner.h"

#include "placement/WindowPlacement.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace kel::marking {

TFormScanner* FormScanner = nullptr;

TFormScanner::TFormScanner(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormScanner"));
    setFixedSize(802, 27);
    e_scanner = new QLineEdit(this);
    e_scanner->setObjectName(QStringLiteral("e_scanner"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    e_scanner->setFont(font);
    e_scanner->setGeometry(0, 0, 802, 27);
    e_scanner->installEventFilter(this);
    setFocusProxy(e_scanner);
}

TFormScanner::~TFormScanner()
{
    // The global may point to another instance by now, so it is cleared only when it is this one.
    if (FormScanner == this)
        FormScanner = nullptr;
}

void TFormScanner::FormShow() { e_scanner->clear(); }

void TFormScanner::e_scannerKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        done(QDialog::Accepted);
    else if (key == Qt::Key_Escape)
        done(QDialog::Rejected);
}

void TFormScanner::showEvent(QShowEvent* event)
{
    PlaceCentred(this);
    FormShow();
    QDialog::showEvent(event);
    e_scanner->setFocus();
}

bool TFormScanner::eventFilter(QObject* watched, QEvent* event)
{
    // Enter is not consumed: after done() the key still goes on to the field.
    if (watched == e_scanner && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        e_scannerKeyDown(key);
        // The dialog would cancel a second time on the same Esc.
        if (key == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kel::marking
