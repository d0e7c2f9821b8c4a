#pragma once

#include <QString>

// Why the output file did not take a batch of lines; a default-constructed value means it did.
struct OutputFileError {
    enum class Kind {
        None,
        Missing,         // append mode and no file at the path, in a folder that exists
        NotRegularFile,  // a FIFO, a device or a socket: refused, never opened for writing
        Other,
    };

    Kind kind = Kind::None;
    QString reason;  // the system's own words

    explicit operator bool() const { return kind != Kind::None; }
};
