#pragma once

#include "recording/OutputFileWarning.h"

// Where the warning about the output file is shown. It is shown afresh whenever a figure or the
// reason changes, and hidden when a line has been written again.
class OutputFileWarningView {
public:
    virtual ~OutputFileWarningView() = default;

    virtual void ShowOutputFileWarning(const OutputFileWarning& warning) = 0;
    virtual void HideOutputFileWarning() = 0;
};
