/*
 * Encodes text for a mail charset on Windows. CodePageOf compares the charset name in upper case
 * against a few names and maps each to a Windows code page, taking ISO-8859-1 for any other name.
 * The encoder converts the UTF-16 text with WideCharToMultiByte in two calls: the first asks for
 * the size, the second fills a buffer of exactly that size.
 */
#include "watchdog/smtp/CharsetEncoder.h"

#include <windows.h>
#include <QString>

namespace {

UINT CodePageOf(const QByteArray& charset) {
    const QByteArray name = charset.toUpper();
    if (name == "GB2312") {
        return 936;
    }
    if (name == "BIG5") {
        return 950;
    }
    if (name == "ISO-2022-JP") {
        return 50220;
    }
    if (name == "EUC-KR") {
        return 51949;
    }
    return 28591;  // ISO-8859-1
}

class WindowsCharsetEncoder final : public CharsetEncoder {
public:
    explicit WindowsCharsetEncoder(const QByteArray& charset) : m_codePage(CodePageOf(charset)) {}

    QByteArray Encode(QStringView text) const override {
        if (text.isEmpty()) {
            return {};
        }
        // The system puts "?" in place of characters the code page cannot hold.
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
        const int length = static_cast<int>(text.size());
        const int size =
            WideCharToMultiByte(m_codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
        // A size of zero or less means the system could not convert; the text is then converted to
        // Latin-1 instead.
        if (size <= 0) {
            return text.toLatin1();
        }
        QByteArray out(size, '\0');
        WideCharToMultiByte(m_codePage, 0, wide, length, out.data(), size, nullptr, nullptr);
        return out;
    }

private:
    UINT m_codePage;
};

}  // namespace

std::unique_ptr<CharsetEncoder> CreateCharsetEncoder(const QByteArray& charset) {
    return std::make_unique<WindowsCharsetEncoder>(charset);
}
