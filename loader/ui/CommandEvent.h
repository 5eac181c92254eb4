#pragma once

#include <QEvent>

// A command posted to a window, as a menu item or a windowless picture button sends it: the window
// receives it through event() and acts on the command number.
class CommandEvent : public QEvent
{
public:
    explicit CommandEvent(int command) : QEvent(EventType()), m_nCommand(command) {}

    int GetCommand() const { return m_nCommand; }

    // The event type, registered once per process.
    static QEvent::Type EventType();

private:
    int m_nCommand;
};
