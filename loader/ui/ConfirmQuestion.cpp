/*
 * Builds a Question box with OK as default, passes it to NameButtons, applies the skin style, then
 * runs it modally.
 */
#include "ConfirmQuestion.h"

#include <QMessageBox>

#include "InterfaceLanguage.h"
#include "LauncherIds.h"
#include "SkinStyle.h"

bool AskConfirmation(QWidget* parent, const QString& question)
{
    QMessageBox box(QMessageBox::Question, launcher::kAppTitle, question, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Ok);
    NameButtons(box);
    skin::ApplySkinStyle(&box);
    return box.exec() == QMessageBox::Ok;
}
