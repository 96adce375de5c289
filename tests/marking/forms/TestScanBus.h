#pragma once
// Programs on the scan bus as the code-entry tests need them: endpoints served in a private bus
// folder with the bus's own server half, each answering "windows" with the windows the test
// sets and recording every "keys" frame; and a clock whose pauses are recorded.
#include "TestEnv.h"

#include "clock/Clock.h"
#include "scanbus/ScanBus.h"
#include "scanbus/ScanBusServer.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace kel::marking::test {

struct Frame {
    QString window_class;
    QList<ScanKeyMessage> msgs;
};

class TestScanBus {
public:
    TestScanBus()
    {
        static int n = 0;
        folder = QDir(kel::test::TestEnv::tempDir()).filePath(QStringLiteral("bus%1").arg(++n));
        QDir(folder).removeRecursively();
    }

    // A program serving the class, showing one window of that class (with the caption given)
    // and the extra windows.
    ScanBusServer& serve(const QString& window_class, const QString& caption = QStringLiteral("окно"),
                         QList<ScanBusWindow> extra = {})
    {
        auto server = std::make_unique<ScanBusServer>(window_class, QString(), nullptr, folder);
        QList<ScanBusWindow> shown{{window_class, caption}};
        shown += extra;
        windows[window_class] = shown;
        server->setWindowsProvider([this, window_class] { return windows[window_class]; });
        server->setKeysHandler([this, window_class](const QList<ScanKeyMessage>& msgs, ScanBusReply reply) {
            frames.push_back({window_class, msgs});
            if (on_keys)
                on_keys(window_class);
            const QString why = refusal ? refusal(window_class) : QString();
            if (why.isEmpty())
                reply.accept();
            else
                reply.refuse(why);
        });
        if (!server->listen())
            qFatal("scan bus endpoint %s: %s", qPrintable(window_class), qPrintable(server->errorString()));
        ScanBusServer& ref = *server;
        servers[window_class] = std::move(server);
        return ref;
    }
    void stop(const QString& window_class) { servers.erase(window_class); }

    std::vector<Frame> framesOf(const QString& window_class) const
    {
        std::vector<Frame> out;
        for (const Frame& f : frames)
            if (f.window_class == window_class)
                out.push_back(f);
        return out;
    }

    QString folder;
    std::map<QString, QList<ScanBusWindow>> windows;
    std::map<QString, std::unique_ptr<ScanBusServer>> servers;
    std::vector<Frame> frames;
    std::function<void(const QString& window_class)> on_keys;
    // A window that does not take the scan now: its reason, empty to take it.
    std::function<QString(const QString& window_class)> refusal;
};

// A program of the class that answers the "windows" frame but confirms only the first
// `confirmed` "keys" frames: a window that stops taking scans.
class UnconfirmingEndpoint {
public:
    UnconfirmingEndpoint(const QString& folder, const QString& window_class, int confirmed)
    {
        if (!CheckScanBusFolder(folder) || !server_.listen(ScanBusEndpoint(folder, window_class)))
            qFatal("scan bus endpoint %s: %s", qPrintable(window_class), qPrintable(server_.errorString()));
        QObject::connect(&server_, &QLocalServer::newConnection, [this, window_class, confirmed] {
            QLocalSocket* s = server_.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::readyRead, [this, s, window_class, confirmed] {
                while (s->canReadLine()) {
                    if (s->readLine().contains("\"windows\""))
                        s->write(ScanBusWindowsAnswer({{window_class, QStringLiteral("окно")}}));
                    else if (++keys_frames <= confirmed)
                        s->write(ScanBusOkAnswer());
                }
            });
        });
    }
    int keys_frames = 0;   // "keys" frames received, confirmed or not

private:
    QLocalServer server_;
};

// The text a frame typed: its character messages in order.
inline QString TypedText(const QList<ScanKeyMessage>& msgs)
{
    QString text;
    for (const ScanKeyMessage& m : msgs)
        if (m.kind == ScanKeyMessage::Char)
            text += QChar(m.code);
    return text;
}

// The keystrokes of one scan written out by hand: prefix down and up, the characters, Enter.
inline QList<ScanKeyMessage> ExpectedScan(const QString& text)
{
    QList<ScanKeyMessage> msgs{{ScanKeyMessage::Down, 45}, {ScanKeyMessage::Up, 45}};
    for (QChar c : text)
        msgs.append({ScanKeyMessage::Char, int(c.unicode())});
    msgs.append({ScanKeyMessage::Down, 13});
    msgs.append({ScanKeyMessage::Up, 13});
    return msgs;
}

// A manual clock that records the pauses made. The bus waits in slices of at most 20 ms, which
// are not pauses of the program (every pause here is 100 ms or more) and are left out.
class PauseRecorder : public ManualClock {
public:
    PauseRecorder()
    {
        SetClock(this);
        SetSleeper(this);
    }
    ~PauseRecorder() override
    {
        SetClock(nullptr);
        SetSleeper(nullptr);
    }
    void sleep(int ms) override
    {
        if (ms > 20)
            pauses.push_back(ms);
        ManualClock::sleep(ms);
    }
    std::vector<int> pauses;
};

} // namespace kel::marking::test
