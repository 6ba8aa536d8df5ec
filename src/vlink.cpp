#include <Vantle/vlink>

#include <deque>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vhelpers>
#include <Vantle/vstyle>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VLink::Impl {
    std::string path;
    std::string relative_path;
    VAttribute* attribute = nullptr;
    // The attribute whose link this is; copies belong to nobody.
    VAttribute* owner = nullptr;
};

void Internal::set_link_owner(VLink* link, VAttribute* owner) {
    link->impl->owner = owner;
}

VLink::VLink(const std::string& path, const std::string& relative_path) : impl(new Impl) {
    impl->path = path;
    impl->relative_path = relative_path;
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
        *impl = *other.impl;
        impl->owner = owner;
        if (owner != nullptr) {
            if (impl->attribute != nullptr && leads_to(impl->attribute, owner)) {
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
    return impl->relative_path;
}

bool VLink::resolve(VAttribute* linking_attribute) {
    if (impl->path.empty()) {
        return true;
    }
    auto path_parts = split<std::deque<std::string>>(impl->path, '/');
    const std::string absolute_attr_name = path_parts.back();
    path_parts.pop_back();

    VStyle* style = nullptr;
    if (path_parts.empty()) {
        style = linking_attribute ? dynamic_cast<VStyle*>(linking_attribute->parent()) : nullptr;
    } else {
        style = VController::instance().find_style(std::move(path_parts));
    }
    VAttribute* found = style ? style->find_attribute(absolute_attr_name) : nullptr;
    VAttribute* follower = impl->owner != nullptr ? impl->owner : linking_attribute;
    if (found == nullptr || (follower && leads_to(found, follower))) {
        // Not found, or a target that would close a ring: the earlier target stays.
        return true;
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
    const auto tokens = split<std::vector<std::string>>(impl->relative_path, '/');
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
