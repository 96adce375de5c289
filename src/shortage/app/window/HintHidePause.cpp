/*
 * Answers tool-tip events for the whole application with one shared duration, which set() may
 * change at any time; install() must run after the application object exists, since it does
 * nothing without one.
 */
#include "HintHidePause.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace kel::shortage {

namespace {
int g_pause_ms = HintHidePause::kDefaultMs;
QPointer<HintHidePause> g_filter;
} // namespace

void HintHidePause::install()
{
    if (g_filter || !qApp)
        return;
    g_filter = new HintHidePause(qApp);
    qApp->installEventFilter(g_filter);
}

void HintHidePause::set(int ms) { g_pause_ms = ms; }
int HintHidePause::ms() { return g_pause_ms; }

bool HintHidePause::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->toolTip().isEmpty())
        return false;   // the widget's parent may have one; Qt passes the event on
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, {}, g_pause_ms);
    // Consuming the event keeps the widget from showing the tip again with Qt's own duration.
    return true;
}

} // namespace kel::shortage
