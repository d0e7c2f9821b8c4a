#pragma once

#include <QString>
#include <stdexcept>

// Base of the program's own errors. The message is the text the user sees, exactly as the
// system words it; what() gives it in UTF-8 for code that only knows std::exception.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    const QString& Message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Text that cannot be converted, such as a port number that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message of any exception, for the general error box and for failure entries.
inline QString ExceptionMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) {
        return own->Message();
    }
    return QString::fromUtf8(error.what());
}
