#include "SkinStyle.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

#include "CClearBufferDlg.h"
#include "CUpdateDlg.h"
#include "UpdateInfo.h"

namespace {

// What the skin's style sheet makes of a menu, as drawn: the skin's panel colour, not the system's white.
TEST(SkinStyleTest, AMenuIsDrawnInTheSkinsColours)
{
    QMenu menu;
    menu.addAction(QStringLiteral("刷新"));
    menu.addAction(QStringLiteral("退出"));
    skin::ApplySkinStyle(&menu);
    menu.ensurePolished();
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Inside the frame, beside the entries' text.
    EXPECT_EQ(QColor(image.pixel(image.width() - 4, image.height() / 2)), skin::SkinPalette().window);
    // The frame is the skin's gold.
    EXPECT_EQ(QColor(image.pixel(0, image.height() / 2)), skin::SkinPalette().accent);
}

// Under a style sheet Qt stops handing a dialog's font down to its children; the fixed layouts of the
// dialogs were made for their own font size, and a larger one cuts their texts.
TEST(SkinStyleTest, StyledDialogsKeepTheFontTheirLayoutWasMadeFor)
{
    CClearBufferDlg cleaner;
    UpdateInfo info;
    CUpdateDlg update(info);
    for (QDialog* pDialog : std::initializer_list<QDialog*>{&cleaner, &update}) {
        EXPECT_EQ(pDialog->styleSheet(), skin::StyleSheet());
        const QList<QWidget*> children = pDialog->findChildren<QWidget*>();
        ASSERT_FALSE(children.isEmpty());
        for (const QWidget* pChild : children) {
            EXPECT_EQ(pChild->font().pointSize(), pDialog->font().pointSize())
                << pChild->metaObject()->className() << " of " << pDialog->windowTitle().toStdString();
        }
    }
}

} // namespace
