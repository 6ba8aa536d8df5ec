#include <Vantle/vlog>

#include <iostream>

namespace Vantle {

namespace {
// Constant-initialised: nothing runs when the library is loaded.
void (*log_function)(const std::string&) = nullptr;
}  // namespace

void set_log_function(void (*function)(const std::string&)) {
    log_function = function;
}

void log(const std::string& message) {
    if (log_function != nullptr) {
        log_function(message);
        return;
    }
    std::cout << "[Vantle] " << message << std::endl;
}

}  // namespace Vantle
