#pragma once

#include <string>
#include <vector>

// Sends every message of Qt and of the web engine's Qt side into the launcher's log file instead of the
// console: debug and informational messages (the engine's start-up report among them) as "debug" lines,
// warnings as "warning" lines, critical ones as "error" lines, each tagged with its logging category. A
// fatal message also goes to standard error, since the process ends with it. Install it before the
// application object, so that the window system's own messages are caught too. Any thread may log. Once
// the program exits, Qt's messages go to Qt's own handler (standard error) again.
//
// expected: the beginnings of messages that Qt writes at every start because of a choice the launcher made on
// purpose (they would only confuse a reader of the log); messages that begin so are not written.
void InstallQtMessageLog(std::vector<std::string> expected = {});
