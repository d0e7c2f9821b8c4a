#pragma once

#include <QCoreApplication>
#include <functional>

// The application object without any GUI platform. Its notify() is the outer net: an error
// that escapes a handler is reported and the service goes on with the next event.
class HeadlessApplication : public QCoreApplication {
    Q_OBJECT

public:
    HeadlessApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    std::function<void(const QString& message)> OnError;
};
