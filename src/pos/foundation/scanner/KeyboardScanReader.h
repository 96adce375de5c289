#pragma once
// One keyboard-wedge scan, read synchronously inside the scanner action: a local event loop
// in which an application event filter takes every key event (no widget gets user input
// meanwhile), after the scan-bus messages already queued. Enter ends the scan; 200 ms without
// a key (on the injected clock) ends it without a code. The keyboard layout is never switched:
// a key gives the character of its position on a US keyboard, so a Russian layout reads the
// same code.
#include "scanbus/ScanKeyMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QKeyEvent;

namespace kel::pos {

// A scan without its control characters (the group separator stays) and blanks.
QString StripScanControls(const QString& raw);

// The character of a key position (X/xkb key code) on a US keyboard; null for none.
QChar UsKeyChar(quint32 xkbKeyCode, bool shift);

class KeyboardScanReader : public QObject {
public:
    explicit KeyboardScanReader(std::deque<kel::ScanKeyMessage>& queued);
    ~KeyboardScanReader() override;

    // The code read (control characters but the group separator and blanks removed), or
    // empty: no Enter, a gap, or fewer than seven characters.
    QString read();

    // The codes a sender's messages hold, read as the scanner action reads them (each scan an
    // Insert key-down, its characters, Enter); nullopt when a scan among them gives no code
    // (no Enter before the messages end, fewer than seven characters) or there is none.
    static std::optional<QStringList> CodesOf(const QList<kel::ScanKeyMessage>& msgs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct State;
    void takeMessage(const kel::ScanKeyMessage& m);
    void takeKey(const QKeyEvent* e);
    void finish(bool enter);

    std::deque<kel::ScanKeyMessage>& m_queued;
    State* m_state = nullptr;
};

} // namespace kel::pos
