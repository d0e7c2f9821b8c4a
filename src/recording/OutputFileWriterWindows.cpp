#include "recording/OutputFileWriter.h"

#include "base/WindowsHandle.h"
#include "base/WindowsSystemMessage.h"

#include <windows.h>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <string>

namespace {

// Whoever else has the file open may go on reading, writing, renaming or deleting it while a
// batch is written: a reader that itself lets others write is never refused because of this
// program, and never refuses it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OutputFileError Failure(DWORD code) {
    return {OutputFileError::Kind::Other, WindowsSystemMessage(code)};
}

OutputFileError Failure(const QString& reason) {
    return {OutputFileError::Kind::Other, reason};
}

OutputFileError NotRegularFile() {
    return {OutputFileError::Kind::NotRegularFile, QStringLiteral("Not a regular file")};
}

// Absolute: the system's replacing of a file refuses relative names (under Wine at least).
std::wstring NativeName(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

HANDLE OpenForWriting(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// False with the last error set when not every byte was written.
bool WriteAll(HANDLE file, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const auto chunk = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// No torn line may stay for the next line to be glued onto; a file cut shorter meanwhile is
// left alone rather than padded.
void CutBack(HANDLE file, LARGE_INTEGER size) {
    LARGE_INTEGER now{};
    if (GetFileSizeEx(file, &now) && now.QuadPart > size.QuadPart &&
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) {
        SetEndOfFile(file);
    }
}

// The file at the name has further names (hard links), which a new file would split off.
bool HasOtherNames(const std::wstring& name) {
    const WindowsHandle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    return file.IsValid() && GetFileInformationByHandle(file, &information) &&
           information.nNumberOfLinks > 1;
}

// Refusals of the new file beside the target, or of its taking the target's place, that a
// write into the file itself may get past: the folder takes no new file, or another program
// holds the file open without letting it be deleted (as many viewers and spreadsheets do).
bool InPlaceMayGetPast(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return true;
        default:
            return false;
    }
}

std::wstring NameBeside(const std::wstring& target) {
    const size_t slash = target.find_last_of(L"\\/");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + L'.' + target.substr(nameStart) + L'.' +
           QString::number(QRandomGenerator::global()->generate(), 36).toStdWString();
}

// Puts the finished file at temporary in the target's place. (ReplaceFileW would keep the
// target's attributes and access list, but under Wine it leaves files of its own behind in the
// folder whenever another program holds the target open.)
bool TakePlace(const std::wstring& temporary, const std::wstring& target) {
    return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A new file beside the target, under a name nobody uses; its name goes to temporary.
HANDLE CreateBeside(const std::wstring& target, std::wstring& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = NameBeside(target);
        const HANDLE made = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return made;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Writes the lines to a new file beside the target, which then takes the target's place.
// ERROR_SUCCESS or the error of the step that failed; nothing is left behind then.
DWORD WriteBesideAndReplace(const std::wstring& target, QByteArrayView lines) {
    std::wstring temporary;
    WindowsHandle file(CreateBeside(target, temporary));
    if (!file.IsValid()) {
        return GetLastError();
    }
    if (WriteAll(file, lines) && file.Close() && TakePlace(temporary, target)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = GetLastError();
    file.Close();
    DeleteFileW(temporary.c_str());
    return error;
}

// Cuts the file to zero length and writes the lines into it.
OutputFileError WriteInPlace(const std::wstring& name, QByteArrayView lines) {
    WindowsHandle file(OpenForWriting(name));
    if (!file.IsValid()) {
        return Failure(GetLastError());
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return NotRegularFile();
    }
    if (!SetEndOfFile(file) || !WriteAll(file, lines) || !file.Close()) {
        return Failure(GetLastError());
    }
    return {};
}

}  // namespace

OutputFileWriter::OutputFileWriter() = default;

OutputFileError OutputFileWriter::Append(const QString& path, QByteArrayView lines) {
    if (const OutputFileError refused = Check(path, false)) {
        return refused;
    }
    WindowsHandle file(OpenForWriting(NativeName(path)));
    if (!file.IsValid()) {
        return Failure(GetLastError());
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return NotRegularFile();
    }
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
        return Failure(GetLastError());
    }
    if (!WriteAll(file, lines)) {
        const DWORD error = GetLastError();
        CutBack(file, end);
        return Failure(error);
    }
    if (!file.Close()) {
        return Failure(GetLastError());
    }
    return {};
}

OutputFileError OutputFileWriter::Replace(const QString& path, QByteArrayView lines) {
    if (const OutputFileError refused = Check(path, true)) {
        return refused;
    }
    const std::wstring name = NativeName(path);
    const bool exists = GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists && HasOtherNames(name)) {
        return WriteInPlace(name, lines);
    }
    const DWORD error = WriteBesideAndReplace(name, lines);
    if (error == ERROR_SUCCESS) {
        return {};
    }
    if (!exists || !InPlaceMayGetPast(error)) {
        return Failure(error);
    }
    return WriteInPlace(name, lines);
}

OutputFileError OutputFileWriter::Check(const QString& path, bool overwrite) {
    if (path.isEmpty()) {
        return Failure(QStringLiteral("No file name"));
    }
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) {
            return Failure(QStringLiteral("Is a folder"));
        }
        if (!info.isFile()) {
            return NotRegularFile();
        }
        return info.isWritable() ? OutputFileError{} : Failure(ERROR_ACCESS_DENIED);
    }
    if (!info.dir().exists()) {
        return Failure(ERROR_PATH_NOT_FOUND);
    }
    return overwrite ? OutputFileError{}
                     : OutputFileError{OutputFileError::Kind::Missing,
                                       WindowsSystemMessage(ERROR_FILE_NOT_FOUND)};
}

OutputFileError OutputFileWriter::CreateEmpty(const QString& path) {
    const WindowsHandle file(CreateFileW(NativeName(path).c_str(), GENERIC_WRITE, kShareAll,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS ? OutputFileError{} : Failure(error);
    }
    return {};
}
