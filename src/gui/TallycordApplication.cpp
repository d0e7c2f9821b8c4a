/*
 * Wraps QApplication: it substitutes missing design fonts at start, and any std::exception
 * escaping an event is shown and the event counted as handled.
 */
#include "gui/TallycordApplication.h"

#include "gui/DesignFonts.h"
#include "gui/GeneralErrorBox.h"

TallycordApplication::TallycordApplication(int& argc, char** argv) : QApplication(argc, argv) {
    SubstituteMissingDesignFonts();
}

bool TallycordApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        GeneralErrorBox::Show(error);
        return true;
    }
}
