/*
 * Checks that Qt's own dialog texts come out in Chinese, either through translations installed
 * into the running application or through NameButtons on a single message box.
 */
#include "InterfaceLanguage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(InterfaceLanguageTest, QtsOwnTextsComeInChinese)
{
    // The test stops here if installation fails, because without the translations none of the
    // button checks below would mean anything.
    ASSERT_TRUE(InstallInterfaceLanguage(*QCoreApplication::instance()))
        << "Qt's Chinese translations are missing (package qt6-translations-l10n)";
    // A message box that names no texts of its own takes Qt's, the way a page's alert would.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zanthora"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // Yes and No may carry a mnemonic, so '&' is dropped and only the first character is compared:
    // "是(&Y)" becomes "是(Y)", then "是".
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("是"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("否"));
}

TEST(InterfaceLanguageTest, MessageBoxesNameTheirButtonsEvenWithoutTranslations)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zanthora"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // Only this call gives the buttons their Chinese names here.
    NameButtons(box);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

} // namespace
