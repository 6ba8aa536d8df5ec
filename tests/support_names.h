// Names for the inputs that once made lookups by name slow: plain ones, and ones
// that an unkeyed hash puts in one bucket of a table of up to 8,192 slots.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_test {

// c0, c1, ...
inline std::vector<std::string> plain_names(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("c" + std::to_string(i));
    }
    return names;
}

// Names whose std::hash<std::string_view> agree in the low 13 bits: anyone can
// compute such names for a hash without a secret key.
inline std::vector<std::string> colliding_names(std::size_t count) {
    const std::size_t mask = (std::size_t(1) << 13) - 1;
    std::vector<std::string> names;
    std::string name = "n00000000";
    while (names.size() < count) {
        for (std::size_t i = name.size(); i-- > 1;) {  // the next number, in place
            if (name[i] != '9') {
                ++name[i];
                break;
            }
            name[i] = '0';
        }
        if ((std::hash<std::string_view>()(name) & mask) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace vantle_test
