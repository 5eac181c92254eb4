/*
 * A function-local static registers the event type once, on first call.
 */
#include "CommandEvent.h"

QEvent::Type CommandEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
