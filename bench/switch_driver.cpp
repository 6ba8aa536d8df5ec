// Builds one style set under the controller's root and switches the theme four
// times, for valgrind's cache simulation: bench/cache_lines.sh counts the cache
// lines each attribute touches in set_active_theme.
//
//   vantle_switch_driver <attributes> <shape: 0 styles of ten, 1 realistic>
#include <cstdlib>
#include <string>

#include <Vantle/vantle>

#include "bench_shapes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const int attributes = std::atoi(argv[1]);
    const bool realistic = std::atoi(argv[2]) != 0;
    bench::silence_log();
    Vantle::VController& controller = Vantle::VController::instance();
    const auto set =
        realistic ? bench::realistic_set(attributes) : bench::styles_of_ten(attributes);
    controller.include_internal(
        bench::register_text("driver/set.json", Vantle::remove_whitespace(set.dump())));
    Vantle::VTheme one("One", "P");
    Vantle::VTheme two("Two", "P");
    controller.set_active_theme(&one);
    for (int i = 0; i < 4; ++i) {
        controller.set_active_theme(i % 2 == 0 ? &two : &one);
    }
    controller.set_active_theme(nullptr);
    return 0;
}
