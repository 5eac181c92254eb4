#include "GlobalHotKey.h"

#include "NamedProcess.h"

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Presses keys through the X server as a user would (XTEST), from another client.
void pressKeys(const char* keys)
{
    const std::string command = std::string("xdotool key --clearmodifiers ") + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Lets the application read the events the X server has for it until pred holds or time runs out.
template <typename Pred> bool processUntil(Pred pred)
{
    return testsupport::waitFor([&] {
        QApplication::processEvents();
        return pred();
    });
}

class GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!GlobalHotKey::isSystemWide()) {
            GTEST_SKIP() << "no X11 display: system-wide keys cannot be grabbed here";
        }
    }
    QWidget m_window;
};

TEST_F(GlobalHotKeyTest, ReportsItsKeyWithAndWithoutTheLocks)
{
    GlobalHotKey f9(1036, Qt::Key_F9, Qt::NoModifier, &m_window);
    int reports = 0;
    QObject::connect(&f9, &GlobalHotKey::activated, [&](int id) {
        EXPECT_EQ(id, 1036);
        ++reports;
    });
    ASSERT_TRUE(f9.registerHotKey());

    pressKeys("F9");
    EXPECT_TRUE(processUntil([&] { return reports == 1; }));

    // The same key with NumLock and then CapsLock on still reaches the hot key.
    pressKeys("Num_Lock F9 Num_Lock");
    EXPECT_TRUE(processUntil([&] { return reports == 2; }));
    pressKeys("Caps_Lock F9 Caps_Lock");
    EXPECT_TRUE(processUntil([&] { return reports == 3; }));

    f9.unregisterHotKey();
    pressKeys("F9");
    QApplication::processEvents();
    EXPECT_EQ(reports, 3);
}

TEST_F(GlobalHotKeyTest, ModifiersMustMatch)
{
    // A combination that window managers leave alone (openbox keeps Alt+F4 for its own close).
    GlobalHotKey ctrlF11(1039, Qt::Key_F11, Qt::ControlModifier, &m_window);
    int reports = 0;
    QObject::connect(&ctrlF11, &GlobalHotKey::activated, [&] { ++reports; });
    ASSERT_TRUE(ctrlF11.registerHotKey());
    pressKeys("F11");
    pressKeys("ctrl+F11");
    EXPECT_TRUE(processUntil([&] { return reports == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(reports, 1);
}

TEST_F(GlobalHotKeyTest, OneOwnerPerKeyUntilReleased)
{
    GlobalHotKey first(1036, Qt::Key_F9, Qt::NoModifier, &m_window);
    GlobalHotKey second(1037, Qt::Key_F9, Qt::NoModifier, &m_window);
    ASSERT_TRUE(first.registerHotKey());
    EXPECT_FALSE(second.registerHotKey());
    first.unregisterHotKey();
    EXPECT_TRUE(second.registerHotKey());
}

} // namespace
