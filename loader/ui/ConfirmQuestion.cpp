#include "ConfirmQuestion.h"

#include <QMessageBox>

#include "LauncherIds.h"

bool AskConfirmation(QWidget* parent, const QString& question)
{
    return QMessageBox::question(parent, launcher::kAppTitle, question, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}
