// Attribute definitions: the reader, both writers, states and typed reads.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>

#include "fuzz_common.h"

namespace {

// Reads the attribute as T under the given states with a null style context; only a
// wrong-alternative throw is absorbed, so a type mismatch does not end the run.
template <class T>
void read_as(Vantle::VAttribute& attribute, const std::vector<std::string>& states) {
    try {
        (void)attribute.as<T>(states, nullptr);
    } catch (const std::bad_variant_access&) {
        // The value holds another alternative: the caller's mistake, not ours.
    }
}

void exercise(Vantle::VAttribute& attribute) {
    // The JSON object is built outside the try, so a throw there goes on to the caller's handlers.
    const nlohmann::json written = attribute.to_json_object();
    try {
        (void)written.dump(4);
    } catch (const nlohmann::json::type_error&) {
        // Texts that are not valid UTF-8 are refused by the writer.
    }
    (void)attribute.to_json_value();
    (void)attribute.states(true);
    (void)attribute.has_states();
    (void)attribute.type_index();
    (void)attribute.state({"hover"});
    // Between them, the four reads ask for each of the string, double, bool and string-list types,
    // under no, one and two states.
    read_as<std::string>(attribute, {"hover"});
    read_as<double>(attribute, {});
    read_as<bool>(attribute, {"hover", "focus"});
    read_as<std::vector<std::string>>(attribute, {"pressed"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    // Input that does not parse as JSON ends the run here.
    const auto parsed = fuzz::parse_json(data, size);
    if (!parsed) {
        return 0;
    }
    const nlohmann::json& definition = *parsed;
    // Other exceptions escape the target and show up as a fuzzer crash.
    try {
        Vantle::VAttribute attribute("a", definition);
        exercise(attribute);
        // The copy is exercised like the original.
        Vantle::VAttribute copy(attribute);
        exercise(copy);
        attribute.resolve_links();
        (void)attribute.dependent_attributes(true);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::out_of_range&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
