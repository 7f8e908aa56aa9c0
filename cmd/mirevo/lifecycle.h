// The program's start-up, wait and shutdown.
#pragma once

#include <exception>
#include <string>

#include "internal/config/config.h"

namespace mirevo::lifecycle {

// Start-up, serving until a signal or the HTTP server's end, orderly shutdown. Throws the error that
// ended it; returns after an orderly shutdown.
void Run();

// Run, then the fatal path on error; the process's exit status.
int Main();

// Switches the logger to the file form when a log file is configured; never fails.
void SetupLogging(const config::Config& cfg);

// The configured address when its port is free, else the first free of the next nine ports.
std::string PickHTTPAddr(const std::string& addr);

// ERROR "fatal" with "err", then the fatal-error log line.
void ReportFatal(const std::exception_ptr& error);
void WriteStartupErrorLog(const std::string& error_text);

}  // namespace mirevo::lifecycle
