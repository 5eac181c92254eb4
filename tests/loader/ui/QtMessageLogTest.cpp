#include "QtMessageLog.h"

#include <cstdlib>
#include <unistd.h>

#include <QFile>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// Qt's libraries log while they unload at exit, after the program's own objects are gone (a crash of the
// launcher at exit once Qt's plugin messages were turned on): by then the launcher's log has handed Qt's
// messages back to Qt's own handler, which writes them to standard error.
TEST(QtMessageLogDeathTest, MessagesWhileQtUnloadsAtExitGoToQtsOwnHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/libqgif.so");
    ASSERT_TRUE(QFile::exists(plugin)) << plugin.toStdString();
    testsupport::TempDir dir;

    EXPECT_EXIT(
        {
            // The log file goes to the working folder.
            if (chdir(dir.path().c_str()) != 0) {
                std::exit(2);
            }
            InstallQtMessageLog({"an expected message"});
            QLoggingCategory::setFilterRules(QStringLiteral("qt.core.library.debug=true\n"
                                                            "qt.core.plugin.loader.debug=true"));
            QPluginLoader loader(plugin);
            if (!loader.load()) {
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "libqgif");
}

} // namespace
