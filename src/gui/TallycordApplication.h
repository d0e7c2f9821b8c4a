#pragma once

#include <QApplication>

// The application object. Its notify() is the outer net: an error that escapes any handler is
// shown in the general error box and the program goes on with the next event.
class TallycordApplication : public QApplication {
    Q_OBJECT

public:
    TallycordApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
