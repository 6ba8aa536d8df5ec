// The controller's private record, shared by the controller and its loaders.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vconnector>
#include <Vantle/vcontroller>

#include "vinternal.h"

namespace Vantle {

using FileStrings = std::map<std::filesystem::path, std::string>;
using FileObjects = std::map<std::filesystem::path, nlohmann::json>;

struct VANTLE_HIDDEN VController::Impl {
    // How many objects of each map are being destroyed right now. While one is,
    // the map may be in the middle of an erase or a clear (the host's or the
    // library's): the slots that run then must neither search nor change it.
    // Declared before the maps, so that it outlives their destruction.
    struct BusyMaps {
        int themes = 0;
        int styles = 0;
        BusyMaps() = default;
        BusyMaps(const BusyMaps&) = delete;
        BusyMaps& operator=(const BusyMaps&) = delete;
        ~BusyMaps() {
            DestructionCount::forget(&themes);
            DestructionCount::forget(&styles);
        }
    };

    std::unique_ptr<VStyle> root_style = std::make_unique<VStyle>();
    BusyMaps busy;
    std::map<std::string, std::unique_ptr<VStyle>> styles;
    std::map<std::string, std::unique_ptr<VTheme>> themes;
    std::vector<VStyle*> active_custom_styles;
    VTheme* active_theme = nullptr;
    std::map<std::string, std::unique_ptr<VStyle>> unparented_styles;
    VConnector<VTheme*> theme_added;

    // Watches on what the controller points at but does not own outright, so that
    // a destroyed theme or user style never stays the active one. Declared last, so
    // they are let go before the themes and styles they watch.
    DestroyedConnection active_theme_watch;
    struct CustomStyleWatch {
        std::vector<std::string> child_names;
        DestroyedConnection connection;
    };
    std::map<VStyle*, CustomStyleWatch> custom_style_watches;

    // The active theme, unless its destruction has begun.
    VTheme* current_theme() const;
    // Whether the map may be searched and changed now; first it counts the
    // destructions of every object in it, also of those the host stored itself.
    bool themes_ready();
    bool styles_ready();
    bool set_active_theme(VTheme* theme);
    bool toggle_custom_style(const std::string& name);
    bool switch_on(VStyle* style);
    void switch_off(VStyle* style);
    bool is_active(const VStyle* style) const;
    void watch_custom_style(VStyle* style, std::vector<std::string> child_names);
    void unwatch_custom_style(VStyle* style);
    void clear_targets(const std::vector<std::string>& child_names);
    void deactivate(VStyle* style);
    void add_theme(std::unique_ptr<VTheme> theme);
    void add_style(std::unique_ptr<VStyle> style);

    void include(const std::filesystem::path& dir);
    void include_internal(const std::string& prefix);
    FileStrings read_json_files(const std::filesystem::path& dir);
    void apply_aliases(const std::filesystem::path& dir, FileStrings& file_strings);
    void load_styles(FileStrings& file_strings);
    FileObjects parse_file_objects(FileStrings& file_strings);
    std::set<VStyle*> create_styles(FileObjects& file_objects);
    void create_style(const std::string& key, const nlohmann::json& definition,
                      std::set<VStyle*>& created);
    void resolve_bases(VStyle* style);
    void place_waiting_styles();

    void load_themes(const std::filesystem::path& dir);
    std::unique_ptr<VTheme> load_theme(const std::string& text);
    void load_user_styles(const std::filesystem::path& dir);
    std::unique_ptr<VTheme> load_theme_dir(const std::filesystem::path& theme_dir);
    std::unique_ptr<VStyle> load_style_file(const std::filesystem::path& file);
};

}  // namespace Vantle
