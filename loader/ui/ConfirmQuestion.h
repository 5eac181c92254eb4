#pragma once

#include <QString>

class QWidget;

// Asks the player a yes-or-no question in a modal message box: question icon, OK and Cancel (确定, 取消), the
// application title as caption, the skin's colours. True when the player chose OK; closing the box counts as Cancel.
// User-interface thread.
bool AskConfirmation(QWidget* parent, const QString& question);
