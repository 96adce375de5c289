// Qt's Russian translation as the programs load it: a question's standard buttons read "Да"
// and "Нет" whatever the machine's locale says.
#include "translation/QtTranslation.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QString plain(QString text) { return text.remove(u'&'); }

TEST(QtTranslation, AQuestionBoxShowsDaAndNet)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(QFileInfo::exists(kel::QtTranslationsFolder() + QStringLiteral("/qtbase_ru.qm")))
        << "qt6-translations-l10n is not installed (scripts/setup installs it)";
    ASSERT_TRUE(kel::LoadQtRussianTranslation(*QCoreApplication::instance()));

    QMessageBox box(QMessageBox::Question, QStringLiteral("Касса"), QStringLiteral("Продолжить?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("Да"));
    EXPECT_EQ(plain(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));
    EXPECT_EQ(plain(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Отмена"));
    // Shown, the box keeps the texts.
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(plain(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));
    box.hide();
}

} // namespace
