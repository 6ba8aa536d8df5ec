// The controller's loaders: style sets from directories and compiled-in
// resources, themes and user styles from their directories, a theme from text.
#include <Vantle/vcontroller>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>
#include <Vantle/vresources>

#include "vcontroller_impl.h"

namespace Vantle {

namespace {

// Parses a text read from a file or a resource. Besides a syntax error, the JSON
// library refuses a number beyond the range of a double while it parses: both are
// faults of that one text, reported as the line `head` + the library's description.
// Only the parse is guarded: what the readers raise later reaches the caller.
std::optional<nlohmann::json> parse_text(const std::string& text, const std::string& head) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        report_error(head + error.what());
    }
    return std::nullopt;
}

// A theme or a user style built from the first entry of a parsed file, as the JSON
// library iterates it (an object's smallest key, an array's first element under
// "0", any other value under the empty key); null for a value without entries.
template <class T>
std::unique_ptr<T> from_first_entry(const nlohmann::json& value,
                                    const std::filesystem::path& file) {
    auto items = value.items();
    if (items.begin() == items.end()) {
        return nullptr;
    }
    return std::make_unique<T>(items.begin().key(), items.begin().value(), file);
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

// ---- including style sets ----

void VController::include(const std::string& dir, bool /*flag*/) {
    impl->include(path_from_text(dir));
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
        if (entry.is_regular_file() && text_of(entry_path.filename()).front() != '_') {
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
        file_strings[path_from_text(entry.first)] = remove_whitespace(resource_string);
    }
    load_styles(file_strings);
}

void VController::Impl::load_styles(FileStrings& file_strings) {
    const LookupScope scope;
    FileObjects file_objects = parse_file_objects(file_strings);
    const std::set<VStyle*> unresolved_styles = create_styles(file_objects);
    for (VStyle* style : unresolved_styles) {
        resolve_bases(style);
    }
    // Merging fires the signals of existing link targets, whose slots may destroy
    // styles of this call.
    const ObjectWatch watch;
    for (VStyle* style : unresolved_styles) {
        if (watch.alive(style)) {
            style->finalize();
        }
    }
    place_waiting_styles();
}

// Moves every waiting definition whose parent exists under it, in key order, so a
// parent placed here takes its own waiting children in the same pass. The full
// name is read in place, as split reads it (a trailing "/" adds no part), and the
// parent is looked for only as deep as the tree goes: definitions that wait for
// good cost every later call no more than that, however long their names.
void VController::Impl::place_waiting_styles() {
    for (auto it = unparented_styles.begin(); it != unparented_styles.end();) {
        std::string_view parts = Internal::name_of(it->second.get());
        if (!parts.empty() && parts.back() == '/') {
            parts.remove_suffix(1);
        }
        const auto last_slash = parts.rfind('/');
        VStyle* parent = last_slash == std::string_view::npos
                             ? nullptr
                             : style_below(root_style.get(), parts.substr(0, last_slash));
        if (parent == nullptr) {
            ++it;
            continue;
        }
        const std::string new_name(parts.substr(last_slash + 1));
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

// Each text is let go once it is parsed, so that a large set is not held as text,
// parsed values and styles all at once.
FileObjects VController::Impl::parse_file_objects(FileStrings& file_strings) {
    FileObjects file_objects;
    for (auto& file : file_strings) {
        auto value =
            parse_text(file.second, "JSON Parse Error in " + quoted(text_of(file.first)) + ": ");
        std::string().swap(file.second);
        if (value) {
            file_objects[file.first] = std::move(*value);
        }
    }
    return file_objects;
}

std::set<VStyle*> VController::Impl::create_styles(FileObjects& file_objects) {
    std::set<VStyle*> created;
    for (auto& file : file_objects) {
        nlohmann::json& value = file.second;
        if (!value.is_object()) {
            for (const auto& member : value.items()) {
                create_style(member.key(), member.value(), created);
            }
            continue;
        }
        // Each definition is let go once its style is built, so the parsed values
        // and the styles they become are not both held whole.
        for (auto member = value.begin(); member != value.end(); member = value.erase(member)) {
            create_style(member.key(), member.value(), created);
        }
    }
    return created;
}

void VController::Impl::create_style(const std::string& key, const nlohmann::json& definition,
                                     std::set<VStyle*>& created) {
    auto style = std::make_unique<VStyle>(key, definition, std::filesystem::path());
    created.insert(style.get());
    if (key.find('/') == std::string::npos) {
        root_style->add_child(std::move(style));
        return;
    }
    auto& waiting = unparented_styles[key];
    if (waiting) {
        created.erase(waiting.get());
    }
    waiting = std::move(style);
}

void VController::Impl::resolve_bases(VStyle* style) {
    if (style->has_unresolved_base()) {
        style->inherit(root_style->find_item(style->base_name()));
    }
    for (const auto& entry : Internal::child_list(style)) {
        resolve_bases(entry.second);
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
    if (!themes_ready() || !std::filesystem::exists(dir)) {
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
        parse_text(text->second, "Failed to parse theme " + quoted(text_of(theme_dir)) + ": ");
    return value ? from_first_entry<VTheme>(*value, file) : nullptr;
}

std::unique_ptr<VTheme> VController::Impl::load_theme(const std::string& text) {
    try {
        return from_first_entry<VTheme>(nlohmann::json::parse(text), std::filesystem::path());
    } catch (...) {
        return nullptr;
    }
}

void VController::Impl::load_user_styles(const std::filesystem::path& dir) {
    if (!styles_ready()) {
        return;
    }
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
        parse_text(text, "Failed to parse custom style " + quoted(text_of(file)) + ": ");
    return value ? from_first_entry<VStyle>(*value, file) : nullptr;
}

}  // namespace Vantle
