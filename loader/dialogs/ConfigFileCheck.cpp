/*
 * Checks the launcher's settings database before the launcher uses it. When the check reports it
 * broken, the launcher logs the file's absolute path with the reason, shows a modal warning naming
 * the file, and returns false. Any other outcome passes.
 */
#include "ConfigFileCheck.h"

#include <QDir>
#include <QMessageBox>
#include <QString>

#include "DatabaseCheck.h"
#include "InterfaceLanguage.h"
#include "LauncherIds.h"
#include "SkinStyle.h"
#include "config/ConfigStore.h"
#include "general.h"

namespace {

// As long as libgeneral waits for a lock on a read.
constexpr int kBusyTimeoutMs = 3000;

} // namespace

bool CheckConfigFile()
{
    const general::DatabaseCheck check = general::checkDatabase(config::kDatabaseFile, config::kTable, kBusyTimeoutMs);
    // Only Broken stops the launcher; every other state the check reports counts as usable.
    if (check.state != general::DatabaseCheck::State::Broken) {
        return true;
    }
    // The file name is relative, so it is resolved against the working folder to show the full
    // path.
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(config::kDatabaseFile));
    general::outputlog(general::LogLevel::Error, "config", "%s cannot be read: %s", path.toUtf8().constData(),
                       check.reason.c_str());

    QMessageBox box(QMessageBox::Warning, launcher::kAppTitle,
                    QStringLiteral("无法读取 Zanthora 的配置文件，启动器不能启动。"), QMessageBox::Ok);
    box.setInformativeText(
        QStringLiteral("文件：%1\n\n这个文件已损坏，或者不是有效的配置文件。\n\n"
                       "请关闭本窗口，然后重新启动 Zanthora：启动器会把损坏的文件改名保留在它旁边，"
                       "并换用一份新的配置文件（因此会重新检查并下载一次完整的更新）。如果问题仍然存在，请联系客服。")
            .arg(QDir::toNativeSeparators(path)));
    NameButtons(box);
    skin::ApplySkinStyle(&box);
    box.exec();
    // Reached only after the player has closed the box.
    return false;
}
