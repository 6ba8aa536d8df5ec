// Compiled-in resources without a build step: texts registered with the
// library's resource registry as a generated table would register them.
#pragma once

#include <Vantle/vresources>

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace vantle_test {

// The record layout the resource registry reads.
struct ResourceEntry {
    const char* path;
    const unsigned char* data;
    size_t size;
};

// Registers each (virtual path, bytes) pair; the bytes stay alive for the process,
// as the registry requires.
inline void register_resources(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::deque<std::string> kept;
    std::vector<ResourceEntry> table;
    for (const auto& file : files) {
        kept.push_back(file.first);
        const std::string& path = kept.back();
        kept.push_back(file.second);
        const std::string& bytes = kept.back();
        table.push_back(
            {path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }
    Vantle::VResourceManager::instance().init(table.data(), table.size());
}

}  // namespace vantle_test
