#include "QtMessageLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "general.h"

namespace {

// Set before the application exists and only read afterwards, from any thread.
std::vector<std::string> g_expected;

bool IsExpected(const QByteArray& text)
{
    for (const std::string& start : g_expected) {
        if (text.startsWith(QByteArray::fromStdString(start))) {
            return true;
        }
    }
    return false;
}

general::LogLevel LevelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return general::LogLevel::Debug;
    case QtWarningMsg:
        return general::LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return general::LogLevel::Error;
    }
    return general::LogLevel::Warning;
}

void WriteToLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* category = context.category;
    const char* tag = category != nullptr && std::strcmp(category, "default") != 0 ? category : "qt";
    const QByteArray text = message.toUtf8();
    if (type != QtFatalMsg && IsExpected(text)) {
        return;
    }
    general::outputlog(LevelOf(type), tag, "%s", text.constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: %s\n", tag, text.constData());
    }
}

// At exit Qt's messages go back to Qt's own handler before what WriteToLog uses is torn down: Qt's
// libraries log while they unload (their plugins, for one), after the program's own objects are gone.
// Registered after g_expected was made, this runs before it is destroyed.
void RestoreQtHandler()
{
    qInstallMessageHandler(nullptr);
}

} // namespace

void InstallQtMessageLog(std::vector<std::string> expected)
{
    g_expected = std::move(expected);
    qInstallMessageHandler(WriteToLog);
    static const bool bRestoreAtExit = std::atexit(RestoreQtHandler) == 0;
    (void)bRestoreAtExit;
}
