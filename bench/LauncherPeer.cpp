// The launcher benchmark's peer: the least a Qt program needs to show a web page in a window of its own,
// a QWebEngineView loading one address, placed and sized as the launcher's page. Nothing else: no skin,
// no tray icon, no helper, no profile of its own.
//
// Usage: bench_launcher_peer URL X Y WIDTH HEIGHT

#include <cstdio>
#include <cstdlib>
#include <glob.h>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

namespace {

// The web engine's two needs on this kind of machine, set as the launcher sets them: its sandbox cannot
// start as root, and without a GPU render node it must draw in software.
void prepareWebEngine()
{
    const char* szFlags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string strFlags = szFlags != nullptr ? szFlags : "";
    const auto add = [&strFlags](const char* szFlag) {
        if (strFlags.find(szFlag) == std::string::npos) {
            strFlags += (strFlags.empty() ? "" : " ") + std::string(szFlag);
        }
    };
    if (::geteuid() == 0) {
        add("--no-sandbox");
    }
    glob_t found{};
    if (::glob("/dev/dri/renderD*", 0, nullptr, &found) != 0 || found.gl_pathc == 0) {
        add("--disable-gpu");
    }
    ::globfree(&found);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", strFlags.c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_launcher_peer URL X Y WIDTH HEIGHT\n");
        return 2;
    }
    prepareWebEngine();
    // The web engine shares its drawing contexts with the widgets; this must be said before the application.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWebEngineView view;
    view.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    view.load(QUrl(QString::fromUtf8(argv[1])));
    view.show();
    return QApplication::exec();
}
