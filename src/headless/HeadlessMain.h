#pragma once

class CommandLine;
class SystemCloseRequests;

// Runs Tallycord without windows until SIGTERM or SIGINT; returns the exit status.
int RunHeadless(int& argc, char* argv[], const CommandLine& commandLine,
                SystemCloseRequests& stopRequests);
