#include "serial/SystemComPorts.h"

#include <windows.h>

namespace {

// Closes a registry key on leaving the scope.
class RegistryKey {
public:
    explicit RegistryKey(HKEY key) : m_key(key) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { RegCloseKey(m_key); }
    HKEY get() const { return m_key; }

private:
    HKEY m_key;
};

}  // namespace

// Every serial port driver registers its ports as values of this key, each value's data being
// the port's name ("COM1").
std::optional<QStringList> SystemComPorts() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                      &opened) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const RegistryKey key(opened);
    QStringList ports;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD nameLength = 256;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS) {
            break;  // the values have run out, or the reading failed
        }
        qsizetype length = static_cast<qsizetype>(dataSize / sizeof(wchar_t));
        while (length > 0 && data[length - 1] == L'\0') {
            --length;
        }
        ports << QString::fromWCharArray(data, length);
    }
    return ports;
}

int CompareComPortNames(const QString& a, const QString& b) {
    const int order =
        CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE,
                       reinterpret_cast<const wchar_t*>(a.utf16()), static_cast<int>(a.size()),
                       reinterpret_cast<const wchar_t*>(b.utf16()), static_cast<int>(b.size()));
    return order == 0 ? QString::compare(a, b, Qt::CaseInsensitive) : order - CSTR_EQUAL;
}
