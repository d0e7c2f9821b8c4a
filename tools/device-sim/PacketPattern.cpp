/*
 * Builds simulated packets from a template that is split once, at construction, around its first
 * "{seq}": escapes are resolved and the text before and after the placeholder is kept.
 * AppendPacket then writes any garbage, the prefix, the decimal sequence number and the suffix.
 * The garbage comes from a xorshift generator whose state carries over between packets, so the
 * garbage differs from packet to packet but repeats from run to run.
 */
#include "PacketPattern.h"

PacketPattern::PacketPattern(const QByteArray& packetTemplate, int garbageBytes)
    : m_garbageBytes(garbageBytes) {
    const QByteArray unescaped = Unescape(packetTemplate);
    const qsizetype at = unescaped.indexOf("{seq}");
    if (at < 0) {
        m_before = unescaped;
        // Without a placeholder, the whole template is the packet and no number is written.
        return;
    }
    m_hasSeq = true;
    m_before = unescaped.left(at);
    // 5 is the length of "{seq}"; only the first occurrence becomes a number, and later ones stay
    // as text.
    m_after = unescaped.mid(at + 5);
}

void PacketPattern::AppendPacket(uint64_t seq, QByteArray& out) {
    for (int i = 0; i < m_garbageBytes; ++i) {
        // Lower-case letters and digits only: never a flag, so framing stays predictable.
        m_garbageState ^= m_garbageState << 13;
        m_garbageState ^= m_garbageState >> 17;
        m_garbageState ^= m_garbageState << 5;
        static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        out.append(kAlphabet[m_garbageState % (sizeof(kAlphabet) - 1)]);
    }
    out.append(m_before);
    if (m_hasSeq) {
        char digits[24];
        int n = 0;
        // Digits come out least significant first and are appended in reverse: 120 yields 0, 2, 1,
        // written as "120". The do-while makes seq 0 still write "0", and 24 places hold the 20
        // digits of any uint64_t.
        do {
            digits[n++] = static_cast<char>('0' + seq % 10);
            seq /= 10;
        } while (seq != 0);
        while (n > 0) {
            out.append(digits[--n]);
        }
        out.append(m_after);
    }
}

QByteArray PacketPattern::Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lone backslash at the very end is kept as it is.
        if (c != '\\' || i + 1 >= text.size()) {
            out.append(c);
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'r':
                out.append('\r');
                break;
            case 'n':
                out.append('\n');
                break;
            case 't':
                out.append('\t');
                break;
            case '0':
                out.append('\0');
                break;
            case 'x':
                // Two characters must follow the x, for example \x0d giving byte 13. If they are
                // missing or not hex, "\x" is kept literally and the next characters are copied as
                // ordinary text.
                if (i + 2 < text.size()) {
                    bool ok = false;
                    const int value = text.mid(i + 1, 2).toInt(&ok, 16);
                    if (ok) {
                        out.append(static_cast<char>(value));
                        i += 2;
                        break;
                    }
                }
                out.append("\\x");
                break;
            default:
                out.append(e);
                break;
        }
    }
    return out;
}
