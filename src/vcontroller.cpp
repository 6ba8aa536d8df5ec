#include <Vantle/vcontroller>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>
#include <Vantle/vresources>

#include "vinternal.h"

namespace Vantle {

using FileStrings = std::map<std::filesystem::path, std::string>;
using FileObjects = std::map<std::filesystem::path, nlohmann::json>;

namespace {

// The root's child styles by name, as find_item picks them (the last-added
// namesake with the root's file name). A style set adds thousands of root
// children, and every base and every waiting definition is looked up from the
// root: a scan per lookup made loading quadratic.
class RootIndex {
public:
    explicit RootIndex(VStyle* root) {
        const std::string file = root->file_name();
        for (VStyle* child : root->find_children<VStyle>(false)) {
            if (child->file_name() == file) {
                by_name[child->object_name()] = child;
            }
        }
    }

    VStyle* find(std::deque<std::string> names) const {
        if (names.empty()) {
            return nullptr;
        }
        const auto found = by_name.find(names.front());
        if (found == by_name.end()) {
            return nullptr;
        }
        names.pop_front();
        return names.empty() ? found->second : found->second->find_item(std::move(names));
    }

private:
    std::unordered_map<std::string, VStyle*> by_name;
};

// Parses a text read from a file or a resource. Besides a syntax error, the JSON
// library refuses a number beyond the range of a double while it parses: both are
// faults of that one text, reported as the line `head` + the library's description.
// Only the parse is guarded: what the readers raise later reaches the caller.
std::optional<nlohmann::json> parse_text(const std::string& text, const std::string& head) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        std::cerr << head << error.what() << std::endl;
    }
    return std::nullopt;
}

// The largest text aliases may make. Aliases apply to what earlier ones produced,
// so each can multiply the text, and a few hundred bytes of them could otherwise
// ask for gigabytes.
constexpr std::size_t max_aliased_bytes = std::size_t(64) << 20;

// Replaces every occurrence of the alias in the text, left to right, going on
// behind each replacement, in one pass that builds the new text. A text that the
// replacement makes larger than the bound (or than itself, when it is larger
// already) is refused.
void replace_alias(std::string& text, const std::string& alias, const std::string& replacement) {
    auto found = text.find(alias);
    if (found == std::string::npos) {
        return;
    }
    const std::size_t bound = std::max(max_aliased_bytes, text.size());
    std::string result;
    std::string::size_type start = 0;
    const auto append = [&](const char* bytes, std::size_t count) {
        if (count > bound - result.size()) {
            throw std::length_error("Vantle: aliases make a text of more than " +
                                    std::to_string(max_aliased_bytes) + " bytes");
        }
        result.append(bytes, count);
    };
    for (; found != std::string::npos; found = text.find(alias, start)) {
        append(text.data() + start, found - start);
        append(replacement.data(), replacement.size());
        start = found + alias.size();
    }
    append(text.data() + start, text.size() - start);
    text.swap(result);
}

}  // namespace

struct VANTLE_HIDDEN VController::Impl {
    std::unique_ptr<VStyle> root_style = std::make_unique<VStyle>();
    std::map<std::string, std::unique_ptr<VStyle>> styles;
    std::map<std::string, std::unique_ptr<VTheme>> themes;
    std::vector<VStyle*> active_custom_styles;
    VTheme* active_theme = nullptr;
    std::map<std::string, std::unique_ptr<VStyle>> unparented_styles;
    VConnector<VTheme*> theme_added;

    // Watches on what the controller points at but does not own outright, so that
    // a destroyed theme or user style never stays the active one.
    VConnectionID active_theme_watch;
    struct CustomStyleWatch {
        VConnectionID id;
        std::vector<std::string> child_names;
    };
    std::map<VStyle*, CustomStyleWatch> custom_style_watches;

    ~Impl();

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
    FileObjects parse_file_objects(const FileStrings& file_strings);
    std::set<VStyle*> create_styles(const FileObjects& file_objects);
    void resolve_bases(VStyle* style, const RootIndex& index);
    void place_waiting_styles(const RootIndex& index);

    void load_themes(const std::filesystem::path& dir);
    std::unique_ptr<VTheme> load_theme(const std::string& text);
    void load_user_styles(const std::filesystem::path& dir);
    std::unique_ptr<VTheme> load_theme_dir(const std::filesystem::path& theme_dir);
    std::unique_ptr<VStyle> load_style_file(const std::filesystem::path& file);
};

VController::Impl::~Impl() {
    // The watched objects may outlive the controller (a host's theme) or die with
    // it: either way their slots must not reach this record any more.
    if (active_theme != nullptr) {
        active_theme->disconnect_destroyed(active_theme_watch);
    }
    for (const auto& watch : custom_style_watches) {
        watch.first->disconnect_destroyed(watch.second.id);
    }
}

// ---- lifetime and accessors ----

VController& VController::instance() {
    static VController controller;
    return controller;
}

VController::VController() : impl(new Impl) {}

VController::~VController() {
    delete impl;
}

VStyle* VController::root_style() const {
    return impl->root_style.get();
}

std::map<std::string, std::unique_ptr<VStyle>>& VController::styles() const {
    return impl->styles;
}

std::map<std::string, std::unique_ptr<VTheme>>& VController::themes() const {
    return impl->themes;
}

VTheme* VController::theme(const std::string& display_id) const {
    const auto found = impl->themes.find(display_id);
    return found != impl->themes.end() ? found->second.get() : nullptr;
}

VTheme* VController::active_theme() const {
    return impl->active_theme;
}

std::vector<VStyle*> VController::active_custom_styles() {
    return impl->active_custom_styles;
}

// ---- lookups ----

VStyle* VController::find_style(const std::string& path) {
    if (path == "Theme") {
        return impl->active_theme;
    }
    return impl->root_style->find_item(path);
}

VStyle* VController::find_style(std::deque<std::string> path) {
    if (!path.empty() && path.front() == "Theme") {
        return impl->active_theme;
    }
    return impl->root_style->find_item(std::move(path));
}

// ---- switching ----

bool VController::set_active_theme(VTheme* theme) {
    return impl->set_active_theme(theme);
}

bool VController::Impl::set_active_theme(VTheme* theme) {
    if (theme == active_theme) {
        return false;
    }
    if (active_theme != nullptr) {
        active_theme->disconnect_destroyed(active_theme_watch);
    }
    active_theme = theme;
    if (theme != nullptr) {
        active_theme_watch = theme->on_destroyed([this]() { active_theme = nullptr; });
    }
    root_style->resolve_links();
    return true;
}

bool VController::toggle_custom_style(const std::string& name) {
    return impl->toggle_custom_style(name);
}

bool VController::Impl::toggle_custom_style(const std::string& name) {
    const auto found = styles.find(name);
    if (found == styles.end() || !found->second) {
        return false;
    }
    VStyle* style = found->second.get();
    // The list decides: a slot that toggles the same style again while this call
    // runs then sees what this call has not finished yet.
    if (is_active(style)) {
        switch_off(style);
        return false;
    }
    return switch_on(style);
}

bool VController::Impl::is_active(const VStyle* style) const {
    return std::find(active_custom_styles.begin(), active_custom_styles.end(), style) !=
           active_custom_styles.end();
}

bool VController::Impl::switch_on(VStyle* style) {
    std::vector<std::string> child_names;
    const auto style_children = style->children();
    for (const auto& entry : style_children) {
        child_names.push_back(entry.first);
    }
    // Slots of the targets may destroy the user style, its children or the targets;
    // each target is looked up afresh.
    const ObjectWatch watch;
    for (const auto& entry : style_children) {
        if (!watch.alive(style)) {
            return false;
        }
        if (!watch.alive(entry.second)) {
            continue;
        }
        if (VStyle* target = root_style->find_item(entry.first)) {
            target->apply_style(entry.second);
        }
    }
    if (!watch.alive(style)) {
        return false;
    }
    if (!is_active(style)) {
        active_custom_styles.push_back(style);
        watch_custom_style(style, std::move(child_names));
    }
    return true;
}

// Switching off walks names, not child styles: each target is looked up afresh, so
// slots that destroy targets or the user style itself leave nothing stale behind.
void VController::Impl::switch_off(VStyle* style) {
    std::vector<std::string> child_names;
    for (const auto& entry : style->children()) {
        child_names.push_back(entry.first);
    }
    unwatch_custom_style(style);
    clear_targets(child_names);
    deactivate(style);
}

// A switched-on style that is destroyed (erased from styles() by the host) is
// switched off first, while its child styles still stand.
void VController::Impl::watch_custom_style(VStyle* style, std::vector<std::string> child_names) {
    CustomStyleWatch watch;
    watch.child_names = std::move(child_names);
    watch.id = style->on_destroyed([this, style]() {
        const auto names = custom_style_watches[style].child_names;
        custom_style_watches.erase(style);
        // Half destroyed by now: out of the list before any slot of the switch-off runs.
        deactivate(style);
        clear_targets(names);
    });
    custom_style_watches[style] = std::move(watch);
}

void VController::Impl::unwatch_custom_style(VStyle* style) {
    const auto watch = custom_style_watches.find(style);
    if (watch != custom_style_watches.end()) {
        style->disconnect_destroyed(watch->second.id);
        custom_style_watches.erase(watch);
    }
}

// Takes off whatever the root tree's styles at those paths have applied now.
void VController::Impl::clear_targets(const std::vector<std::string>& child_names) {
    for (const auto& name : child_names) {
        if (VStyle* target = root_style->find_item(name)) {
            target->clear_style();
        }
    }
}

void VController::Impl::deactivate(VStyle* style) {
    const auto position =
        std::find(active_custom_styles.begin(), active_custom_styles.end(), style);
    if (position != active_custom_styles.end()) {
        active_custom_styles.erase(position);
    }
}

// ---- registration ----

void VController::add_theme(std::unique_ptr<VTheme> theme) {
    impl->add_theme(std::move(theme));
}

void VController::on_theme_added(std::function<void(VTheme*)> slot) {
    impl->theme_added.connect(std::move(slot));
}

void VController::Impl::add_theme(std::unique_ptr<VTheme> theme) {
    if (!theme) {
        return;
    }
    theme_added.execute(theme.get());
    const std::string key = theme->display_id();
    auto& stored = themes[key];
    if (stored && stored.get() == active_theme) {
        // The new theme takes over as active theme before the old one goes, so the
        // links into the old theme move to the new one instead of breaking.
        std::unique_ptr<VTheme> replaced = std::move(stored);
        stored = std::move(theme);
        set_active_theme(stored.get());
        return;
    }
    stored = std::move(theme);
}

void VController::Impl::add_style(std::unique_ptr<VStyle> style) {
    if (!style) {
        return;
    }
    const std::string name = style->object_name();
    const auto found = styles.find(name);
    if (found != styles.end() && is_active(found->second.get())) {
        switch_off(found->second.get());
    }
    styles[name] = std::move(style);
}

// ---- including style sets ----

void VController::include(const std::string& dir, bool /*flag*/) {
    impl->include(std::filesystem::path(dir));
}

void VController::include_internal(const std::string& prefix) {
    impl->include_internal(prefix);
}

void VController::Impl::include(const std::filesystem::path& dir) {
    FileStrings file_strings = read_json_files(dir);
    apply_aliases(dir, file_strings);
    load_styles(file_strings);
}

FileStrings VController::Impl::read_json_files(const std::filesystem::path& dir) {
    FileStrings file_strings;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::filesystem::path& entry_path = entry.path();
        if (entry_path.extension() != ".json") {
            continue;
        }
        if (entry.is_regular_file() && entry_path.filename().string().front() != '_') {
            file_strings[entry_path] = load_json_file(entry_path);
        } else if (entry.is_directory()) {
            FileStrings child_file_strings = read_json_files(entry_path);
            file_strings.insert(child_file_strings.begin(), child_file_strings.end());
        }
    }
    return file_strings;
}

void VController::Impl::apply_aliases(const std::filesystem::path& dir, FileStrings& file_strings) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() != "_aliases.json") {
            continue;
        }
        const std::string aliases_data = load_json_file(entry.path());
        const auto parsed = parse_text(aliases_data, "Error parsing aliases: ");
        if (!parsed) {
            continue;
        }
        std::map<std::string, std::string> aliases;
        for (const auto& member : parsed->items()) {
            aliases[member.key()] = member.value().get<std::string>();
        }
        for (const auto& alias : aliases) {
            // An empty alias would match at every position and never end.
            if (alias.first.empty()) {
                continue;
            }
            for (auto& file : file_strings) {
                replace_alias(file.second, alias.first, alias.second);
            }
        }
    }
}

void VController::Impl::include_internal(const std::string& prefix) {
    const auto set_resources = VResourceManager::instance().resources(prefix);
    FileStrings file_strings;
    for (const auto& entry : set_resources) {
        const std::string resource_string(reinterpret_cast<const char*>(entry.second.data),
                                          entry.second.size);
        file_strings[std::filesystem::path(entry.first)] = remove_whitespace(resource_string);
    }
    load_styles(file_strings);
}

void VController::Impl::load_styles(FileStrings& file_strings) {
    const FileObjects file_objects = parse_file_objects(file_strings);
    const std::set<VStyle*> unresolved_styles = create_styles(file_objects);
    // Resolving adds no root children and fires nothing, so one index of them
    // serves every lookup of that step.
    const RootIndex index(root_style.get());
    for (VStyle* style : unresolved_styles) {
        resolve_bases(style, index);
    }
    // Merging fires the signals of existing link targets, whose slots may destroy
    // styles of this call.
    const ObjectWatch watch;
    for (VStyle* style : unresolved_styles) {
        if (watch.alive(style)) {
            style->finalize();
        }
    }
    // Built anew: the slots of the merge may have changed the root's children.
    place_waiting_styles(RootIndex(root_style.get()));
}

// Moves every waiting definition whose parent exists under it, in key order, so a
// parent placed here takes its own waiting children in the same pass.
void VController::Impl::place_waiting_styles(const RootIndex& index) {
    for (auto it = unparented_styles.begin(); it != unparented_styles.end();) {
        auto name_list = split<std::deque<std::string>>(it->second->object_name(), '/');
        const std::string new_name = name_list.back();
        name_list.pop_back();
        VStyle* parent = index.find(name_list);
        if (parent == nullptr) {
            ++it;
            continue;
        }
        if (!has_tree_room(parent, it->second.get())) {
            // Definitions that name each other's deepest styles as parents would
            // otherwise stack up a tree of any depth.
            unparented_styles.erase(it);
            throw tree_too_deep();
        }
        it->second->set_object_name(new_name);
        parent->add_child(std::move(it->second));
        it = unparented_styles.erase(it);
    }
}

FileObjects VController::Impl::parse_file_objects(const FileStrings& file_strings) {
    FileObjects file_objects;
    for (const auto& file : file_strings) {
        auto value =
            parse_text(file.second, "JSON Parse Error in " + quoted(file.first.string()) + ": ");
        if (value) {
            file_objects[file.first] = std::move(*value);
        }
    }
    return file_objects;
}

std::set<VStyle*> VController::Impl::create_styles(const FileObjects& file_objects) {
    std::set<VStyle*> created;
    for (const auto& file : file_objects) {
        for (const auto& member : file.second.items()) {
            const std::string& key = member.key();
            auto style = std::make_unique<VStyle>(key, member.value(), std::filesystem::path());
            created.insert(style.get());
            if (key.find('/') == std::string::npos) {
                root_style->add_child(std::move(style));
                continue;
            }
            auto& waiting = unparented_styles[key];
            if (waiting) {
                created.erase(waiting.get());
            }
            waiting = std::move(style);
        }
    }
    return created;
}

void VController::Impl::resolve_bases(VStyle* style, const RootIndex& index) {
    if (style->has_unresolved_base()) {
        style->inherit(index.find(split<std::deque<std::string>>(style->base_name(), '/')));
    }
    for (const auto& entry : style->children()) {
        resolve_bases(entry.second, index);
    }
}

// ---- loading themes and user styles ----

void VController::load_themes(const std::filesystem::path& dir) {
    impl->load_themes(dir);
}

std::unique_ptr<VTheme> VController::load_theme(const std::string& text) {
    return impl->load_theme(text);
}

void VController::load_user_styles(const std::filesystem::path& dir) {
    impl->load_user_styles(dir);
}

void VController::Impl::load_themes(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_directory()) {
            add_theme(load_theme_dir(entry.path()));
        }
    }
}

std::unique_ptr<VTheme> VController::Impl::load_theme_dir(const std::filesystem::path& theme_dir) {
    const FileStrings texts = read_json_files(theme_dir);
    const std::filesystem::path file = theme_dir / "theme.json";
    const auto text = texts.find(file);
    if (text == texts.end()) {
        return nullptr;
    }
    const auto value =
        parse_text(text->second, "Failed to parse theme " + quoted(theme_dir.string()) + ": ");
    if (!value) {
        return nullptr;
    }
    auto items = value->items();
    if (items.begin() == items.end()) {
        return nullptr;
    }
    return std::make_unique<VTheme>(items.begin().key(), items.begin().value(), file);
}

std::unique_ptr<VTheme> VController::Impl::load_theme(const std::string& text) {
    try {
        const nlohmann::json value = nlohmann::json::parse(text);
        auto items = value.items();
        if (items.begin() == items.end()) {
            return nullptr;
        }
        return std::make_unique<VTheme>(items.begin().key(), items.begin().value(),
                                        std::filesystem::path());
    } catch (...) {
        return nullptr;
    }
}

void VController::Impl::load_user_styles(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_directory()) {
            continue;
        }
        // A "style.json" that is no regular file (a FIFO, a device, a directory) is
        // no style file; it is skipped like a missing one.
        const std::filesystem::path file = entry.path() / "style.json";
        if (std::filesystem::is_regular_file(file)) {
            add_style(load_style_file(file));
        }
    }
}

std::unique_ptr<VStyle> VController::Impl::load_style_file(const std::filesystem::path& file) {
    const std::string text = load_json_file(file);
    const auto value =
        parse_text(text, "Failed to parse custom style " + quoted(file.string()) + ": ");
    if (!value) {
        return nullptr;
    }
    auto items = value->items();
    if (items.begin() == items.end()) {
        return nullptr;
    }
    return std::make_unique<VStyle>(items.begin().key(), items.begin().value(), file);
}

}  // namespace Vantle
