/*
 * Loads Qt's Simplified Chinese catalogues into the application and names message-box buttons in
 * Chinese independently of those catalogues.
 */
#include "InterfaceLanguage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QString>
#include <QTranslator>

namespace {

constexpr const char* kLocale = "zh_CN";

// Looks for <catalogue>_zh_CN (for example qtbase_zh_CN) in Qt's translations directory. Once
// loaded, the translator is owned by the application; if the load fails, it is deleted at once.
bool Install(QCoreApplication& application, const char* catalogue)
{
    auto* pTranslator = new QTranslator(&application);
    const QString name = QString::fromLatin1(catalogue) + QLatin1Char('_') + QString::fromLatin1(kLocale);
    if (!pTranslator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete pTranslator;
        return false;
    }
    QCoreApplication::installTranslator(pTranslator);
    return true;
}

} // namespace

bool InstallInterfaceLanguage(QCoreApplication& application)
{
    // Only the base catalogue decides the result; a missing web-engine catalogue leaves just the
    // engine's menus in English.
    const bool bBase = Install(application, "qtbase");
    Install(application, "qtwebengine");
    return bBase;
}

void NameButtons(QMessageBox& box)
{
    static const struct
    {
        QMessageBox::StandardButton button;
        const char* text;
    } kNames[] = {
        {QMessageBox::Ok, "确定"},     {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"},
        {QMessageBox::No, "否"},       {QMessageBox::Close, "关闭"},  {QMessageBox::Retry, "重试"},
        {QMessageBox::Ignore, "忽略"}, {QMessageBox::Abort, "中止"},
    };
    for (const auto& name : kNames) {
        // button returns null for buttons the box lacks, and those are skipped.
        if (QAbstractButton* pButton = box.button(name.button)) {
            pButton->setText(QString::fromUtf8(name.text));
            // The desktop style's stock icons (a green tick, a red cross) do not belong on the skin.
            pButton->setIcon(QIcon());
        }
    }
}
