/*
 * Sends log messages to a host-set function, or else to standard output with a "[Vantle] " prefix,
 * and error lines to a host-set stream, or else to standard error.
 */
#include <Vantle/vlog>

#include <iostream>

#include "vinternal.h"

namespace Vantle {

namespace {
// Constant-initialised: nothing runs when the library is loaded.
void (*log_function)(const std::string&) = nullptr;
std::ostream* error_stream = nullptr;  // standard error
}  // namespace

void set_log_function(void (*function)(const std::string&)) {
    log_function = function;
}

void log(const std::string& message) {
    // Counted first, since the sink may run host code: open in-place walks take a copy of their
    // remaining children before it runs.
    Internal::host_may_run();
    if (log_function != nullptr) {
        log_function(message);
        return;
    }
    std::cout << "[Vantle] " << message << std::endl;
}

void report_error(const std::string& line) {
    Internal::host_may_run();
    std::ostream& stream = error_stream != nullptr ? *error_stream : std::cerr;
    stream << line << std::endl;
}

void set_error_stream(std::ostream* stream) {
    error_stream = stream;
}

}  // namespace Vantle
