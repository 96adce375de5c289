#pragma once
// Screens of a size a test chooses on Qt's offscreen platform, which reads them from a JSON
// file named in QT_QPA_PLATFORM ("offscreen:configfile=<file>"; its own screen is 800x800).
// Called before the application object exists, so from a namespace-scope constant of a test
// program whose shared main makes it; the windows' frames have the platform's 2-pixel margins.
//   const bool kScreens = (kel::test::UseOffscreenScreens({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1366, 768)}), true);
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTemporaryDir>

#include <cstdlib>
#include <initializer_list>

namespace kel::test {

inline void UseOffscreenScreens(std::initializer_list<QRect> screens)
{
    QJsonArray list;
    int n = 0;
    for (const QRect& r : screens)
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(++n)},
                                {QStringLiteral("x"), r.x()},
                                {QStringLiteral("y"), r.y()},
                                {QStringLiteral("width"), r.width()},
                                {QStringLiteral("height"), r.height()},
                                {QStringLiteral("logicalDpi"), 96},
                                {QStringLiteral("logicalBaseDpi"), 96},
                                {QStringLiteral("dpr"), 1}});
    const QJsonObject config{{QStringLiteral("screens"), list}, {QStringLiteral("windowFrameMargins"), true}};
    // Read when the application object starts the platform; gone with the program.
    static QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("screens.json")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(config).toJson()) < 0)
        std::abort();
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QDir::toNativeSeparators(file.fileName()).toUtf8());
}

} // namespace kel::test
