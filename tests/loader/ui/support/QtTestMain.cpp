// The main of every window test: one QApplication for the whole test program, then GoogleTest.
// Listing the tests (ctest's discovery) needs no window system, so no application object is made then.

#include <cstring>
#include <memory>

#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

#include "HtmlPage.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The web engine refuses to start as root without this, and there is no GPU on test machines.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    HtmlPage::RegisterUrlSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
