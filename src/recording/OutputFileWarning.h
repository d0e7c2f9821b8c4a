#pragma once

#include <QString>
#include <cstdint>

// What the main window shows while packets cannot be written to the output file.
struct OutputFileWarning {
    enum class Remedy {
        None,
        CreateFile,  // append mode with the file missing: creating it empty arms the logging
    };

    QString path;
    QString reason;
    int64_t notSaved = 0;  // packets lost since the failures began
    Remedy remedy = Remedy::None;

    // One sentence with the path, the reason and the number of packets not saved.
    QString Text() const;
    // The caption of the remedy's button; empty when there is none.
    QString RemedyCaption() const;
};
