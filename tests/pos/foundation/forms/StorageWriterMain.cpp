// A small program for the storage tests: opens a window from a menu command, lets it write its
// grid layout and (at close) its placement lazily, then ends: "quit" ends the event loop at
// once, "term" waits for SIGTERM, which ends the loop as the programs do. It prints "ready"
// once the writes are made and "destroyed" when the window goes.
#include "foundation/AppGlobals.h"
#include "foundation/forms/FrmBase.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace kel::pos;

namespace {

int g_pipe[2] = {-1, -1};

void onTerm(int)
{
    const char b = 1;
    (void)!::write(g_pipe[1], &b, 1);
}

class TfrmWriter : public TfrmBase {
public:
    explicit TfrmWriter(QWidget* owner = nullptr) : TfrmBase(owner)
    {
        model.setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("PRICE")});
        grid = new QTableView(this);
        grid->setModel(&model);
        grid->setColumnWidth(0, 210);
        setCentralWidget(grid);
        resize(500, 320);
    }
    ~TfrmWriter() override
    {
        std::puts("destroyed");
        std::fflush(stdout);
    }
    QString FormKey() const override { return QStringLiteral("TfrmWriter"); }

    QStandardItemModel model{1, 2};
    QTableView* grid;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    glAppKey = QStringLiteral("POS");
    glFontHeight = 14;

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return 2;
    QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);

    TMMItemForm* item = RegistryMMForm<TfrmWriter>(QStringLiteral("Окно"), QStringLiteral("Тест"), 0, -1);
    QTimer::singleShot(0, &app, [&] {
        item->OnClick(nullptr);
        auto* w = static_cast<TfrmWriter*>(item->ExistingForm());
        w->Storage()->SaveGrid(w->grid, QStringLiteral("Grid"), false);
        w->close();   // the placement, lazily; the window stays (hidden)
        std::puts("ready");
        std::fflush(stdout);
        if (mode == QLatin1String("quit"))
            QCoreApplication::quit();
    });
    const int rc = app.exec();
    GetMMItems().Clear();
    return rc;
}
