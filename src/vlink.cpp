#include <Vantle/vlink>

#include <memory>
#include <string_view>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vhelpers>
#include <Vantle/vstyle>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VLink::Impl {
    std::string path;
    // Most links have none: out of the record until one is given.
    std::unique_ptr<std::string> relative_path;
    VAttribute* attribute = nullptr;
    // The attribute whose link this is; copies belong to nobody.
    VAttribute* owner = nullptr;

    Impl() = default;
    Impl(const Impl& other) { *this = other; }
    Impl& operator=(const Impl& other) {
        path = other.path;
        relative_path =
            other.relative_path ? std::make_unique<std::string>(*other.relative_path) : nullptr;
        attribute = other.attribute;
        owner = other.owner;
        return *this;
    }

    const std::string& relative() const {
        static const std::string none;
        return relative_path ? *relative_path : none;
    }
};

namespace {

// The style that the parts of a path before its attribute name stand for: the
// active theme when the first part is "Theme", else the style at that path from
// the root. Read in place, so resolving a link allocates nothing.
VStyle* style_at(std::string_view parts) {
    VController& controller = VController::instance();
    if (parts.substr(0, parts.find('/')) == "Theme") {
        return controller.active_theme();
    }
    return style_below(controller.root_style(), parts);
}

}  // namespace

VStyle* style_below(VStyle* from, std::string_view names) {
    VStyle* current = from;
    while (current != nullptr) {
        const auto slash = names.find('/');
        current = Internal::find_child(current, names.substr(0, slash));
        if (slash == std::string_view::npos) {
            return current;
        }
        names.remove_prefix(slash + 1);
    }
    return nullptr;
}

void Internal::set_link_owner(VLink* link, VAttribute* owner) {
    link->impl->owner = owner;
}

VLink::VLink(const std::string& path, const std::string& relative_path) : impl(new Impl) {
    impl->path = path;
    if (!relative_path.empty()) {
        impl->relative_path = std::make_unique<std::string>(relative_path);
    }
}

VLink::VLink(VAttribute* attribute) : impl(new Impl) {
    impl->attribute = attribute;
}

VLink::VLink(const VLink& other) : impl(new Impl(*other.impl)) {
    impl->owner = nullptr;
}

VLink& VLink::operator=(const VLink& other) {
    if (this != &other) {
        VAttribute* owner = impl->owner;
        VAttribute* kept = impl->attribute;
        *impl = *other.impl;
        impl->owner = owner;
        if (owner != nullptr) {
            // The target it had closes no ring and keeps it already; any other is
            // checked, and refused while either end is being destroyed.
            if (impl->attribute != nullptr && impl->attribute != kept &&
                !may_follow(owner, impl->attribute)) {
                impl->attribute = nullptr;
            }
            Internal::sync_link_registration(owner);
        }
    }
    return *this;
}

VLink::~VLink() {
    delete impl;
}

VAttribute* VLink::attribute() const {
    return impl->attribute;
}

std::string VLink::path() const {
    return impl->path;
}

std::string VLink::relative_path() const {
    return impl->relative();
}

bool VLink::resolve(VAttribute* linking_attribute) {
    VAttribute* follower = impl->owner != nullptr ? impl->owner : linking_attribute;
    // A dying attribute takes no new target: its target would keep it as a dependent.
    if (impl->path.empty() || (follower != nullptr && Internal::is_dying(follower))) {
        return true;
    }
    // The parts as split reads them: a trailing "/" adds no part, so it is dropped
    // before the last part is taken as the attribute's name.
    std::string_view path_parts(impl->path);
    if (path_parts.back() == '/') {
        path_parts.remove_suffix(1);
    }
    const auto last_slash = path_parts.rfind('/');
    const std::string_view absolute_attr_name =
        last_slash == std::string_view::npos ? path_parts : path_parts.substr(last_slash + 1);

    VStyle* style = nullptr;
    if (last_slash == std::string_view::npos) {
        style = linking_attribute ? object_cast<VStyle>(linking_attribute->parent()) : nullptr;
    } else {
        style = style_at(path_parts.substr(0, last_slash));
    }
    VAttribute* found = style ? Internal::find_attribute(style, absolute_attr_name) : nullptr;
    if (found == nullptr || found == impl->attribute) {
        // Not found, or the target it has: the earlier target stays, and as it
        // closed no ring before, it closes none now (the usual theme switch).
        return true;
    }
    if (follower && !may_follow(follower, found)) {
        return true;  // a target that is going or would close a ring: the earlier stays
    }
    impl->attribute = found;
    if (impl->owner != nullptr) {
        Internal::sync_link_registration(impl->owner);
    }
    return true;
}

VAttribute* VLink::resolve(VStyle* style) {
    if (style == nullptr) {
        return nullptr;
    }
    const auto tokens = split<std::vector<std::string>>(impl->relative(), '/');
    auto token = tokens.begin();
    VStyle* current = style;
    for (; token != tokens.end() && *token == ".."; ++token) {
        current = current->parent();
        if (current == nullptr) {
            return nullptr;
        }
    }
    while (token != tokens.end() && *token == ".") {
        ++token;
    }
    if (token == tokens.end()) {
        return nullptr;
    }
    std::string remainingKey = *token;
    for (++token; token != tokens.end(); ++token) {
        remainingKey += "/" + *token;
    }
    return current->find_attribute(remainingKey);
}

}  // namespace Vantle
