// The controller: lifetime, lookups, the active theme, custom styles and the
// registries of themes and user styles.
#include <Vantle/vcontroller>

#include <algorithm>

#include "vcontroller_impl.h"

namespace Vantle {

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

// Each map counts what it holds before it is handed out: an erase or clear through
// the reference then destroys counted objects, also those the host stored itself
// since the last call, and the slots it fires are refused the half-changed map.
std::map<std::string, std::unique_ptr<VStyle>>& VController::styles() const {
    impl->styles_ready();
    return impl->styles;
}

std::map<std::string, std::unique_ptr<VTheme>>& VController::themes() const {
    impl->themes_ready();
    return impl->themes;
}

VTheme* VController::theme(const std::string& display_id) const {
    if (!impl->themes_ready()) {
        return nullptr;
    }
    const auto found = impl->themes.find(display_id);
    if (found == impl->themes.end() || !found->second || Internal::is_dying(found->second.get())) {
        return nullptr;
    }
    return found->second.get();
}

VTheme* VController::active_theme() const {
    return impl->current_theme();
}

std::vector<VStyle*> VController::active_custom_styles() {
    std::vector<VStyle*> list;
    for (VStyle* style : impl->active_custom_styles) {
        if (!Internal::is_dying(style)) {
            list.push_back(style);
        }
    }
    return list;
}

VTheme* VController::Impl::current_theme() const {
    return active_theme != nullptr && !Internal::is_dying(active_theme) ? active_theme : nullptr;
}

namespace {

// Counts the destructions of every object in the map in `counter`.
template <class Map>
void count_destructions(Map& map, int* counter) {
    for (auto& entry : map) {
        if (entry.second && !Internal::is_counted(entry.second.get())) {
            DestructionCount::count(entry.second.get(), counter);
        }
    }
}

}  // namespace

bool VController::Impl::themes_ready() {
    if (busy.themes != 0) {
        return false;
    }
    count_destructions(themes, &busy.themes);
    return true;
}

bool VController::Impl::styles_ready() {
    if (busy.styles != 0) {
        return false;
    }
    count_destructions(styles, &busy.styles);
    return true;
}

// ---- lookups ----

VStyle* VController::find_style(const std::string& path) {
    if (path == "Theme") {
        return impl->current_theme();
    }
    return impl->root_style->find_item(path);
}

VStyle* VController::find_style(std::deque<std::string> path) {
    if (!path.empty() && path.front() == "Theme") {
        return impl->current_theme();
    }
    return impl->root_style->find_item(std::move(path));
}

// ---- switching ----

bool VController::set_active_theme(VTheme* theme) {
    return impl->set_active_theme(theme);
}

bool VController::Impl::set_active_theme(VTheme* theme) {
    if (theme == active_theme || (theme != nullptr && Internal::is_dying(theme))) {
        return false;
    }
    active_theme = theme;
    if (theme != nullptr) {
        active_theme_watch.connect(theme, [this]() { active_theme = nullptr; });
    } else {
        active_theme_watch.disconnect();
    }
    root_style->resolve_links();
    return true;
}

bool VController::toggle_custom_style(const std::string& name) {
    return impl->toggle_custom_style(name);
}

bool VController::Impl::toggle_custom_style(const std::string& name) {
    if (!styles_ready()) {
        return false;
    }
    const auto found = styles.find(name);
    if (found == styles.end() || !found->second || Internal::is_dying(found->second.get())) {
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
    // Watched until the targets are cleared: a slot of theirs that destroys the style
    // takes it off the list at once, as when it is destroyed while switched on.
    const ObjectWatch watch;
    clear_targets(child_names);
    if (watch.alive(style)) {
        unwatch_custom_style(style);
        deactivate(style);
    }
}

// A switched-on style that is destroyed (erased from styles() by the host) is
// switched off first, while its child styles still stand.
void VController::Impl::watch_custom_style(VStyle* style, std::vector<std::string> child_names) {
    CustomStyleWatch& watch = custom_style_watches[style];
    watch.child_names = std::move(child_names);
    watch.connection.connect(style, [this, style]() {
        const auto names = custom_style_watches[style].child_names;
        custom_style_watches.erase(style);
        // Half destroyed by now: out of the list before any slot of the switch-off runs.
        deactivate(style);
        clear_targets(names);
    });
}

void VController::Impl::unwatch_custom_style(VStyle* style) {
    custom_style_watches.erase(style);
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
    if (!theme || !themes_ready()) {
        return;
    }
    theme_added.execute(theme.get());
    DestructionCount::count(theme.get(), &busy.themes);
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
    if (!style || !styles_ready()) {
        return;
    }
    DestructionCount::count(style.get(), &busy.styles);
    const std::string name = style->object_name();
    const auto found = styles.find(name);
    if (found != styles.end() && is_active(found->second.get())) {
        switch_off(found->second.get());
    }
    styles[name] = std::move(style);
}

}  // namespace Vantle
