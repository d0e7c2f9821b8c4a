/*
 * Catches each std::exception that escapes event delivery and hands its message to OnError, if one
 * is set.
 */
#include "headless/HeadlessApplication.h"

#include "base/Exception.h"

HeadlessApplication::HeadlessApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}

bool HeadlessApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (OnError) {
            OnError(ExceptionMessage(error));
        }
        // The failed event counts as handled, so the event loop goes on.
        return true;
    }
}
