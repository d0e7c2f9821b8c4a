#include "alerts/smtp/CharsetEncoder.h"

#include <iconv.h>
#include <QString>
#include <cerrno>

namespace {

// One conversion descriptor, closed when it goes out of scope.
class IconvHandle {
public:
    explicit IconvHandle(const QByteArray& charset)
        : m_cd(iconv_open(charset.constData(), "UTF-8")) {}
    ~IconvHandle() {
        if (IsValid()) {
            iconv_close(m_cd);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool IsValid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input and returns to the initial shift state; false when some
    // character cannot be converted.
    bool Convert(const QByteArray& utf8, QByteArray& out) const {
        out.clear();
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        QByteArray input = utf8;
        char* in = input.data();
        size_t inLeft = static_cast<size_t>(input.size());
        char buffer[256];
        while (true) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = inLeft > 0 ? iconv(m_cd, &in, &inLeft, &outPtr, &outLeft)
                                         : iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                return false;
            }
            if (rc != static_cast<size_t>(-1) && inLeft == 0 && outPtr == buffer) {
                return true;  // input consumed and the shift state flushed
            }
        }
    }

private:
    iconv_t m_cd;
};

class IconvCharsetEncoder final : public CharsetEncoder {
public:
    explicit IconvCharsetEncoder(QByteArray charset) : m_charset(std::move(charset)) {}

    QByteArray Encode(QStringView text) const override {
        IconvHandle handle(m_charset);
        if (!handle.IsValid()) {
            return text.toLatin1();
        }
        QByteArray out;
        if (handle.Convert(text.toUtf8(), out)) {
            return out;
        }
        // Some character does not fit: find them one by one and put "?" in their place, so a
        // stateful set never gets a stray byte in the middle of a shifted run.
        QString sanitized;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype length = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            const QStringView character = text.sliced(i, length);
            IconvHandle probe(m_charset);
            QByteArray ignored;
            sanitized += probe.Convert(character.toUtf8(), ignored) ? character.toString()
                                                                    : QStringLiteral("?");
            i += length - 1;
        }
        handle.Convert(sanitized.toUtf8(), out);
        return out;
    }

private:
    QByteArray m_charset;
};

}  // namespace

std::unique_ptr<CharsetEncoder> CreateCharsetEncoder(const QByteArray& charset) {
    return std::make_unique<IconvCharsetEncoder>(charset);
}
