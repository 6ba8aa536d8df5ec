// The registry of compiled-in resources, fed with tables laid out like the ones
// blobforge generates.
#include <Vantle/vresources>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_model.h"
#include "support_resources.h"

namespace {

using vantle_test::keys_of;
using vantle_test::ResourceEntry;

// Two distinct byte arrays, so each test can tell records apart by pointer identity; their
// contents are never compared.
const unsigned char first[] = {'o', 'n', 'e'};
const unsigned char second[] = {'t', 'w', 'o', '!'};

// Compares the stored pointer and size rather than the bytes, so it passes only when the registry
// hands back the caller's own buffer. An unknown path makes resource() throw std::out_of_range,
// which fails the calling test.
void expectResource(const std::string& path, const unsigned char* data, size_t size) {
    const Vantle::VResource resource = vResourceManager.resource(path);
    EXPECT_EQ(resource.data, data) << path;
    EXPECT_EQ(resource.size, size) << path;
}

// The free name vResourceManager and instance() must reach one object, because every test below
// feeds and reads the same process-wide registry.
TEST(ResourceRegistry, InstanceIsOneObject) {
    EXPECT_EQ(&Vantle::VResourceManager::instance(), &Vantle::VResourceManager::instance());
    EXPECT_EQ(&vResourceManager, &Vantle::VResourceManager::instance());
}

TEST(ResourceRegistry, RegistersPointersAndCopiesPaths) {
    // A writable buffer that is overwritten after init, so the test can tell whether the registry
    // keeps the caller's pointer or its own copy of the key.
    char path[] = "copy/a.json";
    // The second record has size 0, to show that a zero-length record is still kept along with its
    // data pointer.
    const ResourceEntry table[] = {{path, first, sizeof(first)}, {"copy/empty", second, 0}};
    vResourceManager.init(table, 2);
    // From here on "copy/a.json" must still be found and "copy/b.json" must not; a registry that
    // stored this char pointer would give the opposite result for both.
    std::strcpy(path, "copy/b.json");

    // The bytes stay the caller's; the key is the registry's own copy.
    expectResource("copy/a.json", first, sizeof(first));
    expectResource("copy/empty", second, 0);
    EXPECT_THROW(vResourceManager.resource("copy/b.json"), std::out_of_range);
    EXPECT_EQ(keys_of(vResourceManager.resources("copy/")),
              (std::vector<std::string>{"copy/a.json", "copy/empty"}));
}

TEST(ResourceRegistry, CountZeroChangesNothing) {
    const ResourceEntry table[] = {{"zero/a.json", first, sizeof(first)}};
    // The registry is shared by all tests, so the check compares against every key present before
    // this call.
    const auto before = keys_of(vResourceManager.resources(""));
    // A count of 0 reads no record, even though the table holds one.
    vResourceManager.init(table, 0);
    EXPECT_EQ(keys_of(vResourceManager.resources("")), before);
    EXPECT_THROW(vResourceManager.resource("zero/a.json"), std::out_of_range);
}

// Duplicates inside one table and across two init calls both resolve to the last record, and each
// path is listed once.
TEST(ResourceRegistry, LaterRecordOfAPathWins) {
    const ResourceEntry oneTable[] = {{"dup/table", first, sizeof(first)},
                                      {"dup/table", second, sizeof(second)}};
    vResourceManager.init(oneTable, 2);
    const ResourceEntry firstCall[] = {{"dup/calls", first, sizeof(first)}};
    const ResourceEntry secondCall[] = {{"dup/calls", second, sizeof(second)}};
    vResourceManager.init(firstCall, 1);
    vResourceManager.init(secondCall, 1);

    expectResource("dup/table", second, sizeof(second));
    expectResource("dup/calls", second, sizeof(second));
    EXPECT_EQ(keys_of(vResourceManager.resources("dup/")),
              (std::vector<std::string>{"dup/calls", "dup/table"}));
}

TEST(ResourceRegistry, PrefixIsPlainLeadingText) {
    const ResourceEntry table[] = {
        {"styles2/b.json", first, 1}, {"other/styles/a.json", first, 2},
        {"styles/a.json", first, 3},  {"style", first, 4},
        {"styles", first, 5},
    };
    // Keys from earlier tests, so the full listing can be checked as these plus the five added
    // here.
    const auto before = keys_of(vResourceManager.resources(""));
    vResourceManager.init(table, sizeof(table) / sizeof(table[0]));

    const struct {
        std::string prefix;
        std::vector<std::string> keys;
    } cases[] = {
        {"styles", {"styles", "styles/a.json", "styles2/b.json"}},
        {"styles/", {"styles/a.json"}},
        {"style", {"style", "styles", "styles/a.json", "styles2/b.json"}},
        {"styles/a.json", {"styles/a.json"}},
        {"styles/a.json/", {}},
        {"Styles", {}},
        {"other/", {"other/styles/a.json"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_of(vResourceManager.resources(c.prefix)), c.keys) << c.prefix;
    }

    // Expected full listing: the earlier keys plus the five new ones, sorted to match the
    // registry's ordered listing.
    auto all = before;
    all.insert(all.end(),
               {"other/styles/a.json", "style", "styles", "styles/a.json", "styles2/b.json"});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(keys_of(vResourceManager.resources("")), all);
    // Size 1 picks out the "styles2/b.json" record among five that all share the pointer first.
    EXPECT_EQ(vResourceManager.resources("styles").at("styles2/b.json").size, 1u);
}

TEST(ResourceRegistry, MissingPathThrowsAndInsertsNothing) {
    const ResourceEntry table[] = {{"missing/Styles/a.json", first, sizeof(first)}};
    vResourceManager.init(table, 1);
    // Taken after registering, so the final check shows that failed lookups add no key.
    const auto before = keys_of(vResourceManager.resources(""));

    // Near misses that all throw: a trailing slash, the wrong case, a truncated name, a parent
    // directory, and the empty path.
    for (const char* path : {"missing/Styles/a.json/", "missing/styles/a.json",
                             "missing/Styles/a.jso", "missing/Styles", ""}) {
        EXPECT_THROW(vResourceManager.resource(path), std::out_of_range) << path;
    }
    EXPECT_EQ(keys_of(vResourceManager.resources("")), before);
}

TEST(ResourceRegistry, ListedResourcesAreASnapshot) {
    const ResourceEntry table[] = {{"snap/a", first, sizeof(first)}};
    vResourceManager.init(table, 1);
    // A copy of the listing: re-registering "snap/a" and adding "snap/b" afterwards must leave it
    // with the old pointer and size and no new key.
    const auto snapshot = vResourceManager.resources("snap/");

    const ResourceEntry later[] = {{"snap/a", second, sizeof(second)},
                                   {"snap/b", second, sizeof(second)}};
    vResourceManager.init(later, 2);

    ASSERT_EQ(keys_of(snapshot), (std::vector<std::string>{"snap/a"}));
    EXPECT_EQ(snapshot.at("snap/a").data, first);
    EXPECT_EQ(snapshot.at("snap/a").size, sizeof(first));
    // Direct lookup, by contrast, sees the newer record.
    expectResource("snap/a", second, sizeof(second));
}

}  // namespace
