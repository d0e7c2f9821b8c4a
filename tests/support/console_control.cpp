// console-control TRIGGER LOG PROGRAM [ARGUMENT...]
//
// Presses Ctrl+C in a console for a Windows test: starts PROGRAM in this console, with its
// standard output and error going to the file LOG; once the file TRIGGER exists, raises Ctrl+C
// for every program of the console (but itself), waits for PROGRAM to end and appends
// "console-control: exit status N" to LOG. Its own exit status is PROGRAM's; 124 when
// PROGRAM did not end within a minute of the Ctrl+C (it is then ended), 125 when something
// else went wrong. Needs a console: under Wine, a terminal on its standard input.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kTimedOut = 124;
constexpr DWORD kFailed = 125;

// Quoted as the C runtime reads a command line back into arguments.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

void Append(const wchar_t* logPath, const char* text) {
    FILE* log = _wfopen(logPath, L"ab");
    if (log != nullptr) {
        std::fputs(text, log);
        std::fclose(log);
    }
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc < 4) {
        std::fputs("usage: console-control TRIGGER LOG PROGRAM [ARGUMENT...]\n", stderr);
        return kFailed;
    }
    const wchar_t* trigger = argv[1];
    const wchar_t* logPath = argv[2];
    std::wstring commandLine;
    for (int i = 3; i < argc; ++i) {
        commandLine += (i > 3 ? L" " : L"") + Quoted(argv[i]);
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const HANDLE log = ::CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console-control: cannot open the log (error %lu)\n",
                     ::GetLastError());
        return kFailed;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process = {};
    // The same console and process group as this program, so that Ctrl+C reaches it.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        std::fprintf(stderr, "console-control: cannot start the program (error %lu)\n",
                     ::GetLastError());
        return kFailed;
    }
    ::CloseHandle(log);
    ::CloseHandle(process.hThread);
    // Only now: a child inherits whether Ctrl+C is ignored.
    ::SetConsoleCtrlHandler(nullptr, TRUE);

    while (::GetFileAttributesW(trigger) == INVALID_FILE_ATTRIBUTES) {
        if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
            Append(logPath, "console-control: the program ended before Ctrl+C\n");
            return kFailed;
        }
    }
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        char text[80];
        std::snprintf(text, sizeof text, "console-control: no Ctrl+C (error %lu)\n",
                      ::GetLastError());
        Append(logPath, text);
        ::TerminateProcess(process.hProcess, kFailed);
        return kFailed;
    }
    DWORD status = kTimedOut;
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &status);
    } else {
        ::TerminateProcess(process.hProcess, kTimedOut);
    }
    char text[64];
    std::snprintf(text, sizeof text, "console-control: exit status %lu\n", status);
    Append(logPath, text);
    return int(status);
}
