// Builds one style set under the controller's root, as a host does, and switches
// the theme: four times for valgrind's cache simulation (bench/cache_lines.sh),
// or, given "time", 21 times, printing the median time per link.
//
//   vantle_switch_driver <attributes> <shape> [time]
//
// Shapes: 0 styles of ten, 1 realistic, 2 realistic included from ten files (the
// root's children not in name order).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <Vantle/vantle>

#include "bench_shapes.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const int attributes = std::atoi(argv[1]);
    const int shape = std::atoi(argv[2]);
    if (shape < 0 || shape > 2) {
        return 2;
    }
    const bool realistic = shape != 0;
    const bool timed = argc == 4 && std::string(argv[3]) == "time";
    bench::silence_log();
    Vantle::VController& controller = Vantle::VController::instance();
    if (shape == 2) {
        const auto parts = bench::realistic_parts(attributes, 10);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string path = "driver/part" + std::to_string(i) + ".json";
            controller.include_internal(
                bench::register_text(path, Vantle::remove_whitespace(parts[i].dump())));
        }
    } else {
        const auto set =
            realistic ? bench::realistic_set(attributes) : bench::styles_of_ten(attributes);
        controller.include_internal(
            bench::register_text("driver/set.json", Vantle::remove_whitespace(set.dump())));
    }
    Vantle::VTheme one("One", "P");
    Vantle::VTheme two("Two", "P");
    controller.set_active_theme(&one);
    const int links = realistic ? attributes / 10 * 4 : attributes;
    std::vector<double> per_link;
    for (int i = 0; i < (timed ? 21 : 4); ++i) {
        const auto start = std::chrono::steady_clock::now();
        controller.set_active_theme(i % 2 == 0 ? &two : &one);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        per_link.push_back(took.count() * 1e9 / links);
    }
    if (timed) {
        std::sort(per_link.begin(), per_link.end());
        static const char* const shapes[] = {"styles of ten", "realistic", "realistic, ten files"};
        std::printf("%s, %d attributes: %.0f ns per link\n", shapes[shape], attributes,
                    per_link[per_link.size() / 2]);
    }
    controller.set_active_theme(nullptr);
    return 0;
}
