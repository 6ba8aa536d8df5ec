/*
 * Keeps a process-wide table of embedded resources keyed by path: init reads an untyped array of
 * generated records through EntryRecord's layout, resource returns one entry by exact path, and
 * resources copies out each entry whose path begins with a prefix.
 */
#include <Vantle/vresources>

#include "vinternal.h"

namespace Vantle {

namespace {

// The record of a generated table, member for member: generated sources define
// their own ResourceEntry, so both sides agree only through this layout.
struct EntryRecord {
    const char* path;
    const unsigned char* data;
    size_t size;
};

}  // namespace

struct VANTLE_HIDDEN VResourceManager::Impl {
    std::map<std::string, VResource> resources;
};

VResourceManager& VResourceManager::instance() {
    static VResourceManager manager;
    return manager;
}

VResourceManager::VResourceManager() : impl(new Impl) {}

VResourceManager::~VResourceManager() {
    delete impl;
}

void VResourceManager::init(const void* entries, size_t count) {
    const auto* records = static_cast<const EntryRecord*>(entries);
    for (size_t index = 0; index < count; ++index) {
        const EntryRecord& record = records[index];
        std::string key(record.path);
        // A path given twice keeps the later record's data, as operator[] overwrites the earlier
        // value.
        impl->resources[key] = VResource{record.data, record.size};
    }
}

VResource VResourceManager::resource(const std::string& path) const {
    // at throws std::out_of_range for a path never registered.
    return impl->resources.at(path);
}

std::map<std::string, VResource> VResourceManager::resources(const std::string& prefix) const {
    std::map<std::string, VResource> matches;
    for (const auto& entry : impl->resources) {
        // An empty prefix matches every entry; a key shorter than the prefix compares unequal.
        if (entry.first.compare(0, prefix.size(), prefix) == 0) {
            matches.insert(entry);
        }
    }
    return matches;
}

}  // namespace Vantle
