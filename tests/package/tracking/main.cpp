// Prints every registered resource as <path>=<contents>, one per line.
#include <Vantle/vresources>

#include <iostream>
#include <string>

namespace Vantle::Resources {
void initResources_styles();
void initResources_more();
}  // namespace Vantle::Resources

int main() {
    // Both sets are registered before the listing, so the output holds the entries of each.
    Vantle::Resources::initResources_styles();
    Vantle::Resources::initResources_more();
    for (const auto& entry : Vantle::VResourceManager::instance().resources("")) {
        // Data is read as raw bytes with an explicit size, so contents need no terminating zero.
        const auto* bytes = reinterpret_cast<const char*>(entry.second.data);
        std::cout << entry.first << "=" << std::string(bytes, entry.second.size) << "\n";
    }
    return 0;
}
