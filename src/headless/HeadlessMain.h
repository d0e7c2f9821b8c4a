#pragma once

class CommandLine;
class SystemCloseRequests;

// Runs Tallycord without windows until the system asks it to stop (SIGTERM or SIGINT; on
// Windows Ctrl+C, Ctrl+Break, the end of the console or of the session); returns the exit
// status.
int RunHeadless(int& argc, char* argv[], const CommandLine& commandLine,
                SystemCloseRequests& stopRequests);
