/*
 * Reads one keyboard-wedge scan and returns its code. Messages already queued are consumed first,
 * then live key events are caught by an application-wide event filter while a nested wait keeps
 * the program running. Both sources fill one State on the caller's stack, which m_state points to
 * only for the length of a scan, so takeMessage, takeKey and finish need it set beforehand.
 * CodesOf puts a sender's messages through the same takeMessage without any waiting, so a code
 * checked in advance follows the same rules as one read later.
 */
#include "scanner/KeyboardScanReader.h"

#include "scanner/DmScanner.h"

#include "clock/Clock.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace kel::pos {

namespace {

// X key codes (evdev + 8) of a US keyboard: the character without and with Shift.
struct UsKey {
    quint8 code;
    char plain;
    char shifted;
};
// Searched by code, so order does not matter. Keypad rows hold the same character twice because
// Shift must not alter a digit. The backspace and tab rows do reach the collected text, but
// StripScanControls drops them.
constexpr UsKey kUsKeys[] = {
    {10, '1', '!'},  {11, '2', '@'},  {12, '3', '#'},  {13, '4', '$'},   {14, '5', '%'},
    {15, '6', '^'},  {16, '7', '&'},  {17, '8', '*'},  {18, '9', '('},   {19, '0', ')'},
    {20, '-', '_'},  {21, '=', '+'},  {22, '\b', '\b'}, {23, '\t', '\t'}, {24, 'q', 'Q'},
    {25, 'w', 'W'},  {26, 'e', 'E'},  {27, 'r', 'R'},  {28, 't', 'T'},   {29, 'y', 'Y'},
    {30, 'u', 'U'},  {31, 'i', 'I'},  {32, 'o', 'O'},  {33, 'p', 'P'},   {34, '[', '{'},
    {35, ']', '}'},  {38, 'a', 'A'},  {39, 's', 'S'},  {40, 'd', 'D'},   {41, 'f', 'F'},
    {42, 'g', 'G'},  {43, 'h', 'H'},  {44, 'j', 'J'},  {45, 'k', 'K'},   {46, 'l', 'L'},
    {47, ';', ':'},  {48, '\'', '"'}, {49, '`', '~'},  {51, '\\', '|'},  {52, 'z', 'Z'},
    {53, 'x', 'X'},  {54, 'c', 'C'},  {55, 'v', 'V'},  {56, 'b', 'B'},   {57, 'n', 'N'},
    {58, 'm', 'M'},  {59, ',', '<'},  {60, '.', '>'},  {61, '/', '?'},   {63, '*', '*'},
    {65, ' ', ' '},  {79, '7', '7'},  {80, '8', '8'},  {81, '9', '9'},   {82, '-', '-'},
    {83, '4', '4'},  {84, '5', '5'},  {85, '6', '6'},  {86, '+', '+'},   {87, '1', '1'},
    {88, '2', '2'},  {89, '3', '3'},  {90, '0', '0'},  {91, '.', '.'},   {106, '/', '/'},
};

// The events withheld from widgets during a scan. Whatever is not listed, such as timers and
// painting, passes through and keeps working.
bool IsUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// What Windows' key translation makes of a posted key-down without shift state: its
// character, or none.
int TranslateVirtualKey(int vk)
{
    if ((vk >= '0' && vk <= '9') || vk == ' ' || vk == '\b' || vk == '\t' || vk == 27)
        return vk;
    if (vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 'a';
    if (vk >= 0x60 && vk <= 0x69)   // numeric keypad 0..9
        return '0' + (vk - 0x60);
    // Negative means no character, which takeMessage tests with c >= 0. Letters come out in lower
    // case since no shift state is known: 'A' gives 'a', and keypad 0x63 gives '3'.
    return -1;
}

} // namespace

QString StripScanControls(const QString& raw)
{
    QString code;
    code.reserve(raw.size());
    for (QChar c : raw) {
        const ushort u = c.unicode();
        // Everything up to the blank (32) goes except the group separator, which is part of the
        // code's data.
        if (u <= 32 && u != CharGS)
            continue;
        code.append(c);
    }
    return code;
}

QChar UsKeyChar(quint32 xkbKeyCode, bool shift)
{
    for (const UsKey& k : kUsKeys)
        if (k.code == xkbKeyCode)
            return QLatin1Char(shift ? k.shifted : k.plain);
    // A null QChar tells takeKey to fall back on the event's own text.
    return {};
}

struct KeyboardScanReader::State {
    QString collected;
    bool ended = false;
    bool enter = false;
    // MonotonicMs of the last key press, or of the start of read() before the first one. Queued
    // messages do not move it.
    qint64 lastKey = 0;
    // Set only while read() sits in its nested loop, so a key or finish can wake it early.
    QPointer<QEventLoop> waiting;
};

KeyboardScanReader::KeyboardScanReader(std::deque<kel::ScanKeyMessage>& queued) : m_queued(queued) {}

KeyboardScanReader::~KeyboardScanReader() = default;

void KeyboardScanReader::takeMessage(const ScanKeyMessage& m)
{
    switch (m.kind) {
    case ScanKeyMessage::Char:
        // The whole UTF-16 unit: cutting it to its low byte would turn a Cyrillic letter into
        // another character (U+041D into the group separator, U+040D into Enter).
        if (m.code == 13)
            finish(true);
        else
            m_state->collected.append(QChar(char16_t(m.code)));
        break;
    case ScanKeyMessage::Down:
        if (m.code == VkF8 || m.code == VkF12) {
            m_state->collected.append(QChar(CharGS));
        } else if (m.code == VkReturn) {
            finish(true);
        } else if (const int c = TranslateVirtualKey(m.code); c >= 0) {
            m_state->collected.append(QChar(c));
        }
        break;
    case ScanKeyMessage::Up:
        break;
    }
}

void KeyboardScanReader::takeKey(const QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_F8 || key == Qt::Key_F12) {
        m_state->collected.append(QChar(CharGS));
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        finish(true);
        return;
    }
    // The key's position on a US keyboard; only a key without a position gives its text.
    const QChar c = e->nativeScanCode() ? UsKeyChar(e->nativeScanCode(), e->modifiers() & Qt::ShiftModifier) : QChar();
    // Shift itself has no row in the table and normally no text, so pressing it adds nothing to
    // the code.
    if (!c.isNull())
        m_state->collected.append(c);
    else
        m_state->collected.append(e->text());
}

void KeyboardScanReader::finish(bool enter)
{
    m_state->ended = true;
    m_state->enter = enter;
    // Without the quit, read() would notice the end only when its slice timer fires.
    if (m_state->waiting)
        m_state->waiting->quit();
}

bool KeyboardScanReader::eventFilter(QObject* watched, QEvent* event)
{
    // After the scan has ended the filter may still be installed for a moment; input then goes its
    // normal way.
    if (!m_state || m_state->ended || !IsUserInput(event->type()))
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();   // no shortcut fires while a scan is read; the key press follows
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const qint64 now = MonotonicMs();
        // With the last key at 1000 ms, a press at 1199 is taken and one at 1200 ends the scan.
        if (now - m_state->lastKey >= TdmScanner::KeyGapMs) {
            // The scan broke off: nothing read is kept and this key goes its usual way.
            finish(false);
            return false;
        }
        m_state->lastKey = now;
        takeKey(static_cast<QKeyEvent*>(event));
        if (m_state->waiting)
            m_state->waiting->quit();
    }
    // Releases and mouse input are swallowed too, but do not extend the time limit.
    return true;
}

// All or nothing: a good first scan followed by one of three characters gives nullopt for the
// whole list.
std::optional<QStringList> KeyboardScanReader::CodesOf(const QList<ScanKeyMessage>& msgs)
{
    QStringList codes;
    std::deque<ScanKeyMessage> rest(msgs.begin(), msgs.end());
    while (!rest.empty()) {
        const ScanKeyMessage m = rest.front();
        rest.pop_front();
        if (m.kind != ScanKeyMessage::Down || m.code != VkInsert)
            continue;   // what comes before a scan is dropped, as TakeKeyMessages drops it
        KeyboardScanReader reader(rest);
        State state;
        reader.m_state = &state;
        while (!state.ended && !rest.empty()) {
            const ScanKeyMessage c = rest.front();
            rest.pop_front();
            reader.takeMessage(c);
        }
        // The reader is declared before state and so outlives it; the pointer must not be left
        // behind.
        reader.m_state = nullptr;
        const QString code = state.enter ? StripScanControls(state.collected) : QString();
        if (code.size() < TdmScanner::MinCodeLength)
            return std::nullopt;
        codes.append(code);
    }
    if (codes.isEmpty())
        return std::nullopt;
    return codes;
}

QString KeyboardScanReader::read()
{
    State state;
    m_state = &state;
    // Declared after state, so on every exit, exceptions included, the filter is removed and
    // m_state cleared before state is destroyed.
    struct Reset {
        KeyboardScanReader* r;
        ~Reset()
        {
            if (qApp)
                qApp->removeEventFilter(r);
            r->m_state = nullptr;
        }
    } reset{this};

    state.lastKey = MonotonicMs();
    // Stops at Enter, leaving the messages of a following scan in the queue.
    while (!state.ended && !m_queued.empty()) {
        const ScanKeyMessage m = m_queued.front();
        m_queued.pop_front();
        takeMessage(m);
    }
    if (!state.ended && qApp) {
        qApp->installEventFilter(this);
        constexpr int sliceMs = 20;
        while (!state.ended) {
            // Pending key presses are handled before the idle time is measured, so a key already
            // waiting is counted first.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (state.ended)
                break;
            const qint64 idle = MonotonicMs() - state.lastKey;
            if (idle >= TdmScanner::KeyGapMs) {
                finish(false);
                break;
            }
            // Never sleeps past the limit: at 190 ms idle the slice is 10 ms, not 20.
            const int slice = int(qMin<qint64>(sliceMs, TdmScanner::KeyGapMs - idle));
            // With a substituted sleeper the wait must go through SleepMs, as a QTimer would run
            // on real time.
            if (!IsSystemSleeper()) {
                SleepMs(slice);
                continue;
            }
            QEventLoop loop;
            state.waiting = &loop;
            QTimer::singleShot(slice, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::AllEvents);
            state.waiting = nullptr;
        }
    }
    if (!state.enter)
        return {};
    const QString code = StripScanControls(state.collected);
    // Length is measured after stripping: "123456" plus a blank counts as six and gives an empty
    // result.
    return code.size() >= TdmScanner::MinCodeLength ? code : QString();
}

} // namespace kel::pos
