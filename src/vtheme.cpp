/*
 * Keeps a theme's own record (directory, publisher, uuid, lineage and edit flags) beside the style
 * tree it inherits from VStyle, and writes both out. A theme made new gets five default attributes
 * and a fresh uuid, while one read from a definition takes publisher and uuid from "_meta" as the
 * base constructor reads the styles. save() wraps the style JSON with "_meta" under the theme's
 * name in theme.json, and save_meta_file() writes lineage, uuid and publisher to meta.json. Both
 * files go through write_replacing, which follows symlinks and writes only over a writable regular
 * file or where no file exists yet.
 */
#include <Vantle/vtheme>

#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>

#include "vinternal.h"
#include "vreplace_file.h"

namespace Vantle {

// Copied field by field by the copy constructor and assignment, so every member must stay
// copyable.
struct VANTLE_HIDDEN VTheme::Impl {
    std::filesystem::path dir;
    bool editable_flag = true;
    bool edit_mode_enabled = false;
    std::vector<std::string> lineage_list;
    std::string publisher;
    std::string uuid_string;

    Impl() = default;
    Impl(const nlohmann::json& definition, const std::filesystem::path& file);
};

// Reads the theme's own metadata; a type error leaves the constructor before the
// record is owned by anything, so nothing leaks.
VTheme::Impl::Impl(const nlohmann::json& definition, const std::filesystem::path& file)
    : dir(file.parent_path()) {
    // A definition without an object "_meta" leaves publisher and uuid empty, and display_id then
    // falls back to the name alone.
    if (!definition.is_object() || !definition.contains("_meta")) {
        return;
    }
    const nlohmann::json& meta = definition["_meta"];
    if (!meta.is_object()) {
        return;
    }
    if (meta.contains("publisher")) {
        publisher = meta["publisher"].get<std::string>();
    }
    if (meta.contains("uuid")) {
        uuid_string = meta["uuid"].get<std::string>();
    }
}

namespace {

void add_default_attributes(VTheme* theme) {
    create_child<VAttribute>(theme, "Foreground", "#000000");
    create_child<VAttribute>(theme, "Gradient",
                             VAttributeValue(std::vector<std::string>{"0:#ffffff", "1:#ffffff"}));
    create_child<VAttribute>(theme, "Primary", "#ffffff");
    create_child<VAttribute>(theme, "Secondary", "#ffffff");
    create_child<VAttribute>(theme, "Tertiary", "#ffffff");
}

namespace fs = std::filesystem;

// Whether the process may write the existing file, asked by opening it for
// writing without creating or truncating anything.
bool may_write(const fs::path& file) {
#if defined(_WIN32)
    // _O_NOINHERIT keeps this short-lived descriptor out of child processes; a failed close also
    // counts as not writable.
    const int fd = _wopen(file.c_str(), _O_WRONLY | _O_NOINHERIT);
    return fd >= 0 && _close(fd) == 0;
#else
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NONBLOCK keeps the open itself
    // from waiting.
    const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 && close(fd) == 0;
#endif
}

// Writes the text in place of the file that `file` (or the chain of symlinks
// there) leads to, replacing it whole. Only a regular file the process may write
// is replaced; false, with everything left as it was, when anything fails.
bool write_replacing(const fs::path& file, const std::string& text) {
    fs::path target;
    // Resolves the symlink chain into the real target; a chain that cannot be followed writes
    // nothing.
    if (!follow_links(file, target)) {
        return false;
    }
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    // A target that does not exist yet is created, not replaced, so a status error is tolerated
    // only in that case.
    const bool replacing = status.type() != fs::file_type::not_found;
    if (error && replacing) {
        return false;
    }
    // Directories and other non-regular files are refused, as is a file the process cannot open
    // for writing.
    if (replacing && (!fs::is_regular_file(status) || !may_write(target))) {
        return false;
    }
    // The callback succeeds only when every byte is written, so a short write counts as failure.
    return replace_file(target, status, Permissions::kept_or_fail, [&text](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

}  // namespace

// Only this constructor and the one delegating to it add the defaults; a theme read from a
// definition has only the attributes its definition holds.
VTheme::VTheme() : impl(new Impl) {
    add_default_attributes(this);
}

VTheme::VTheme(const std::string& name, const std::string& publisher) : VTheme() {
    set_object_name(name);
    set_publisher(publisher);
    // The uuid is generated only for a new theme; a theme read from a definition keeps the one in
    // its "_meta".
    impl->uuid_string = generate_uuid();
}

VTheme::VTheme(const std::string& name, const nlohmann::json& definition,
               const std::filesystem::path& file)
    : VStyle(name, definition, file, ThemeDefinition()), impl(new Impl(definition, file)) {}

// Impl is copied into a new record so the two themes never share one pointer.
VTheme::VTheme(const VTheme& other) : VStyle(other), impl(new Impl(*other.impl)) {}

VTheme& VTheme::operator=(const VTheme& other) {
    if (this != &other) {
        VStyle::operator=(other);
        *impl = *other.impl;
    }
    return *this;
}

// impl is owned here and freed exactly once, which the copy operations keep true by never sharing
// it.
VTheme::~VTheme() {
    delete impl;
}

std::filesystem::path VTheme::directory() const {
    return impl->dir;
}

void VTheme::set_dir(const std::filesystem::path& dir) {
    impl->dir = dir;
}

std::string VTheme::publisher() const {
    return impl->publisher;
}

void VTheme::set_publisher(const std::string& publisher) {
    impl->publisher = publisher;
}

std::string VTheme::uuid() const {
    return impl->uuid_string;
}

std::vector<std::string> VTheme::lineage() const {
    return impl->lineage_list;
}

void VTheme::append_to_lineage(const std::string& text) {
    impl->lineage_list.push_back(text);
}

bool VTheme::editable() const {
    return impl->editable_flag;
}

void VTheme::set_edit_mode_enabled(bool enabled) {
    impl->edit_mode_enabled = enabled;
}

std::string VTheme::display_id() const {
    // Publisher wins over uuid: a theme named "Dark" with publisher "p" shows as "Dark (p)".
    if (!impl->publisher.empty()) {
        return object_name() + " (" + impl->publisher + ")";
    }
    if (!impl->uuid_string.empty()) {
        return object_name() + " (" + impl->uuid_string + ")";
    }
    return object_name();
}

bool VTheme::has_implementation(const std::string& name) const {
    const std::filesystem::path dir_path = impl->dir / path_from_text(name);
    return std::filesystem::exists(dir_path);
}

nlohmann::json VTheme::to_json_object() const {
    nlohmann::json meta_object = nlohmann::json::object();
    meta_object["publisher"] = impl->publisher;
    meta_object["uuid"] = impl->uuid_string;
    nlohmann::json theme_object = VStyle::to_json_object();
    // The style writer returns null when there is nothing to write, so an empty object is made
    // here for "_meta" to go into.
    if (theme_object.is_null()) {
        theme_object = nlohmann::json::object();
    }
    theme_object["_meta"] = meta_object;
    nlohmann::json result = nlohmann::json::object();
    // The result is {name: {..., "_meta": {...}}}, keyed by the theme's name.
    result[object_name()] = theme_object;
    return result;
}

void VTheme::save() {
    if (!std::filesystem::exists(impl->dir)) {
        // Creates only the last directory level and throws if it cannot.
        std::filesystem::create_directory(impl->dir);
    }
    // The whole text first: a theme the JSON writer refuses leaves the file as it was.
    const std::string text = to_json_object().dump(4);
    const std::filesystem::path theme_file = impl->dir / "theme.json";
    if (!write_replacing(theme_file, text)) {
        report_error("Could not write theme file: " + file_name());
    }
}

void VTheme::save_meta_file() {
    nlohmann::json lineage_array = nlohmann::json::array();
    for (const auto& text : impl->lineage_list) {
        lineage_array.push_back(text);
    }
    nlohmann::json json_object = nlohmann::json::object();
    json_object["lineage"] = lineage_array;
    json_object["uuid"] = impl->uuid_string;
    if (!impl->publisher.empty()) {
        json_object["publisher"] = impl->publisher;
    }
    const std::string text = json_object.dump(4);
    // Without a directory the file would land in the process's current directory.
    const std::filesystem::path meta_file = impl->dir / "meta.json";
    if (impl->dir.empty() || !write_replacing(meta_file, text)) {
        report_error("Could not create theme 'meta.json' file");
    }
}

}  // namespace Vantle
