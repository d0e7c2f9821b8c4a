#include "gui/DesignFonts.h"

#include <QFont>
#include <QStringList>

void SubstituteMissingDesignFonts() {
    // Fonts with Arial's widths come first, so captions keep their laid-out widths; common desktop
    // sans fonts follow.
    const QStringList sameWidthsAsArial = {QStringLiteral("Liberation Sans"),
                                           QStringLiteral("Arimo")};
    const QStringList desktopSans = {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                                     QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};
    QFont::insertSubstitutions(QStringLiteral("Arial"), sameWidthsAsArial + desktopSans);
    // Microsoft Sans Serif leads the list for MS Sans Serif.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        QStringList{QStringLiteral("Microsoft Sans Serif")} + sameWidthsAsArial + desktopSans);
    QFont::insertSubstitutions(
        QStringLiteral("Courier New"),
        {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"), QStringLiteral("Consolas"),
         QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono")});
    // The families the system names for its own menus and boxes, missing there just the same.
    for (const QString& system : {QStringLiteral("MS Shell Dlg 2"), QStringLiteral("MS Shell Dlg"),
                                  QStringLiteral("Tahoma"), QStringLiteral("Segoe UI")}) {
        QFont::insertSubstitutions(system, sameWidthsAsArial + desktopSans);
    }
}
