// Style definitions: the reader, the writer, navigation, finalising and links.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include <Vantle/vstyle>

#include "fuzz_common.h"

namespace {

// Visits the tree; each name lookup scans the siblings, so only the first few
// children of each style are looked up, to keep wide trees linear.
void walk(Vantle::VStyle* style, int depth) {
    (void)style->path();
    (void)style->index();
    (void)style->attribute_group_names();
    (void)style->dependencies();
    int looked_up = 0;
    for (const auto& entry : style->attributes(-1)) {
        if (looked_up++ < 16) {
            (void)style->find_attribute(entry.first);
            (void)entry.second->path();
        }
    }
    looked_up = 0;
    for (const auto& entry : style->children()) {
        // A name taken from children() finds that same child (an empty name is
        // an empty path, which finds nothing).
        if (looked_up++ < 16 && !entry.first.empty() &&
            style->find_item(entry.first) != entry.second) {
            __builtin_trap();
        }
        if (depth < 64 && looked_up < 16) {
            walk(entry.second, depth + 1);
        }
    }
}

void dump(const Vantle::VStyle& style) {
    const nlohmann::json written = style.to_json_object();
    try {
        (void)written.dump(4);
    } catch (const nlohmann::json::type_error&) {
        // Texts that are not valid UTF-8 are refused by the writer.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    const auto parsed = fuzz::parse_json(data, size);
    if (!parsed) {
        return 0;
    }
    const nlohmann::json& definition = *parsed;
    try {
        Vantle::VStyle style("s", definition, "dir/f.json");
        dump(style);
        walk(&style, 0);
        style.finalize();
        style.resolve_links();
        dump(style);

        // A second style from the same definition, based on the first and styled
        // by it; the copy is applied onto the first and destroyed before it.
        Vantle::VStyle other("s", definition, "dir/f.json");
        other.inherit(&style);
        other.finalize();
        other.apply_style(&style);
        dump(other);
        Vantle::VStyle copy(other);
        dump(copy);
        other.clear_style();
        style.apply_style(&copy);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::out_of_range&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
