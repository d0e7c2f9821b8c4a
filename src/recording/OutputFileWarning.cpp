/*
 * Builds the warning's one sentence and the remedy button's caption from the fields; only the
 * create-file remedy gets a caption.
 */
#include "recording/OutputFileWarning.h"

QString OutputFileWarning::Text() const {
    return QStringLiteral("Output file %1: %2. Packets not saved: %3.")
        .arg(path, reason)
        .arg(notSaved);
}

QString OutputFileWarning::RemedyCaption() const {
    return remedy == Remedy::CreateFile ? QStringLiteral("Create file") : QString();
}
