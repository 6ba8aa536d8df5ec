// Style sets from compiled-in resources, then themes and custom styles over them.
//
// The input is split on 0xFF into up to three resources. The registry keeps
// every record for the life of the process, so each run registers the same three
// paths again (a piece the input lacks as an empty resource): the later record
// replaces the earlier one, no run sees another run's resources, and the
// registry does not grow with the number of runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vcontroller>
#include <Vantle/vresources>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "fuzz_common.h"

namespace {

// The layout of a generated resource table.
struct ResourceEntry {
    const char* path;
    const unsigned char* data;
    size_t size;
};

constexpr size_t piece_count = 3;
constexpr uint8_t separator = 0xFF;
const char* const paths[piece_count] = {"fz/0.json", "fz/1.json", "fz/2.json"};

std::array<std::string, piece_count> split_input(const uint8_t* data, size_t size) {
    std::array<std::string, piece_count> pieces;
    size_t piece = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == separator && piece + 1 < piece_count) {
            ++piece;
        } else {
            pieces[piece] += static_cast<char>(data[i]);
        }
    }
    return pieces;
}

// Registers the pieces; the bytes stay where the registry can reach them until
// the next run registers its own.
void register_pieces(const std::array<std::string, piece_count>& pieces) {
    static std::array<std::vector<unsigned char>, piece_count> storage;
    static const unsigned char empty = 0;
    ResourceEntry entries[piece_count];
    for (size_t i = 0; i < piece_count; ++i) {
        storage[i].assign(pieces[i].begin(), pieces[i].end());
        entries[i] = {paths[i], storage[i].empty() ? &empty : storage[i].data(), storage[i].size()};
    }
    Vantle::VResourceManager::instance().init(entries, piece_count);
}

// The first entry of a JSON text as a user style named "u", or null.
std::unique_ptr<Vantle::VStyle> user_style(const std::string& text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
    auto items = value.items();
    if (items.begin() == items.end()) {
        return nullptr;
    }
    return std::make_unique<Vantle::VStyle>("u", items.begin().value(), "");
}

void run(const std::array<std::string, piece_count>& pieces, bool erase_while_on) {
    Vantle::VController controller;
    controller.include_internal("fz/");
    for (const auto& entry : controller.root_style()->children()) {
        (void)controller.find_style(entry.first);
        (void)entry.second->to_json_object();
    }

    // Declared after the controller, so the theme goes first while it is active:
    // the attributes linked into it must let go of it.
    std::unique_ptr<Vantle::VTheme> theme = controller.load_theme(pieces[0]);
    if (theme) {
        // Links through "Theme" are resolved by the process-wide controller.
        Vantle::VController::instance().set_active_theme(theme.get());
        controller.set_active_theme(theme.get());
    }

    controller.styles()["u"] = user_style(pieces[piece_count - 1]);
    controller.toggle_custom_style("u");
    controller.root_style()->resolve_links();
    (void)controller.root_style()->to_json_object();
    if (erase_while_on) {
        controller.styles().erase("u");
    } else {
        controller.toggle_custom_style("u");
    }
    controller.set_active_theme(nullptr);
    (void)controller.root_style()->to_json_object();
    controller.set_active_theme(theme.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    const auto pieces = split_input(data, size);
    register_pieces(pieces);
    try {
        run(pieces, size % 2 == 1);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::out_of_range&) {
    } catch (const std::length_error&) {
    }
    if (Vantle::VController::instance().active_theme() != nullptr) {
        // The destroyed theme must not stay active.
        __builtin_trap();
    }
    return 0;
}
