#pragma once
// Reads a DataMatrix picture with the independent decoder ZXingReader.
#include "TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

namespace kel::marking::test {

// The bytes the decoder read from the picture, which gets a white quiet zone first, as on a label.
inline QByteArray decodeWithZXing(const QImage& picture, const QString& name)
{
    QImage label(picture.width() + 60, picture.height() + 60, QImage::Format_RGB32);
    label.fill(Qt::white);
    QPainter(&label).drawImage(30, 30, picture);
    const QString path = kel::test::TestEnv::tempDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(label.save(path));
    QProcess reader;
    reader.start(QStringLiteral(ZXING_READER),
                 {QStringLiteral("-format"), QStringLiteral("DataMatrix"), QStringLiteral("-bytes"), path});
    EXPECT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return reader.readAllStandardOutput();
}

} // namespace kel::marking::test
