// Themes from JSON text handed over by a host: never throws, whatever the text,
// and the text a theme saves loads back as the same theme.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <Vantle/vcontroller>
#include <Vantle/vtheme>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    std::unique_ptr<Vantle::VTheme> theme;
    try {
        theme = Vantle::VController::instance().load_theme(fuzz::text_of(data, size));
    } catch (...) {
        // load_theme promises null for every failure.
        __builtin_trap();
    }
    if (!theme) {
        return 0;
    }
    (void)theme->display_id();
    (void)theme->uuid();
    (void)theme->lineage();
    (void)theme->directory();
    std::string saved;
    try {
        saved = theme->to_json_object().dump(4);
    } catch (const nlohmann::json::type_error&) {
        // Texts that are not valid UTF-8 are refused by the writer.
    }
    if (!saved.empty()) {
        // A saved theme reads back as itself: saved again, it gives the same text.
        const auto again = Vantle::VController::instance().load_theme(saved);
        if (!again || again->to_json_object().dump(4) != saved) {
            __builtin_trap();
        }
    }
    Vantle::VTheme copy(*theme);
    if (copy.display_id() != theme->display_id()) {
        __builtin_trap();
    }
    return 0;
}
