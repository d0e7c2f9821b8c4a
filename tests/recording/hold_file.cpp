// Holds a file open for reading, as a viewer or a spreadsheet would, until its standard input
// ends: hold_file <path> <sharing>, where the sharing is any of r (read), w (write) and
// d (delete), or "-" for none. Says "holding" on standard output once the file is open; a
// refused open ends it with status 1 and the system's error code.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_file <path> <sharing: r, w, d or ->\n");
        return 2;
    }
    DWORD share = 0;
    share |= std::strchr(argv[2], 'r') ? FILE_SHARE_READ : 0;
    share |= std::strchr(argv[2], 'w') ? FILE_SHARE_WRITE : 0;
    share |= std::strchr(argv[2], 'd') ? FILE_SHARE_DELETE : 0;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("refused %lu\n", GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    CloseHandle(file);
    return 0;
}
