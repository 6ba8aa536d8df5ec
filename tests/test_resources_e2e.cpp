// What a host does: its build embeds files with vantle_add_resources, it calls the
// generated functions and reads the files back from the registry.
#include <Vantle/vresources>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support_files.h"
#include "support_model.h"

namespace Vantle::Resources {
void initResources_e2e();
void initResources_e2e_empty();
void initResources_e2e_none();
}  // namespace Vantle::Resources

namespace {

using vantle_test::keys_of;

const std::string dataDir = VANTLE_TEST_DATA "/resources/";

std::string fileContents(const std::string& name) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dataDir + name)) << name;
    return vantle_test::read_file(dataDir + name);
}

std::string resourceContents(const Vantle::VResource& resource) {
    return std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

class CompiledResources : public ::testing::Test {
protected:
    // Registering a table again changes nothing, so every test may do it.
    void SetUp() override {
        Vantle::Resources::initResources_e2e();
        Vantle::Resources::initResources_e2e_empty();
        // A manifest that embeds nothing compiles too, and registers nothing.
        Vantle::Resources::initResources_e2e_none();
    }
};

const std::string trigraphPath =
    "tri?\?/graph?\?=?\342\200\256\342\201\246\303\2511\0017/hello.txt";

// Virtual path and the file whose bytes it must hold.
const struct {
    std::string path;
    std::string file;
} embedded[] = {
    {"bin/bytes.bin", "bytes.bin"},
    {"empty/empty.txt", "empty.txt"},
    {"hello.txt", "hello.txt"},
    {"q\"uote\\d\nline/hello.txt", "hello.txt"},
    {"styles.sub/b.txt", "b.txt"},
    {"styles/hello.txt", "hello.txt"},
    // Listed twice, from sub/b.txt and then from b.txt: the later one is kept.
    {"styles/sub/b.txt", "b.txt"},
    {"sub/b.txt", "sub/b.txt"},
    {"sub/b.txt/size", "size"},
    // Trigraphs, bidirectional controls and bytes before digits, as bytes.
    {trigraphPath, "hello.txt"},
};

TEST_F(CompiledResources, EveryPathHoldsTheBytesOfItsFile) {
    for (const auto& e : embedded) {
        EXPECT_EQ(resourceContents(vResourceManager.resource(e.path)), fileContents(e.file))
            << e.path;
    }
    const std::string bytes = resourceContents(vResourceManager.resource("bin/bytes.bin"));
    ASSERT_EQ(bytes.size(), 256u);
    for (size_t value = 0; value < bytes.size(); ++value) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[value]), value);
    }
    EXPECT_EQ(vResourceManager.resource("empty/empty.txt").size, 0u);
}

TEST_F(CompiledResources, PrefixListsMatchingPathsInOrder) {
    std::vector<std::string> all;
    for (const auto& e : embedded) {
        all.push_back(e.path);
    }
    const struct {
        std::string prefix;
        std::vector<std::string> keys;
    } cases[] = {
        {"", all},
        {"styles", {"styles.sub/b.txt", "styles/hello.txt", "styles/sub/b.txt"}},
        {"styles/", {"styles/hello.txt", "styles/sub/b.txt"}},
        {"sub/b.txt", {"sub/b.txt", "sub/b.txt/size"}},
        {"q\"uote\\", {"q\"uote\\d\nline/hello.txt"}},
        {"tri?\?/", {trigraphPath}},
        {"hello", {"hello.txt"}},
        {"bytes.bin", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys_of(vResourceManager.resources(c.prefix)), c.keys) << c.prefix;
    }
    const auto styles = vResourceManager.resources("styles/");
    EXPECT_EQ(resourceContents(styles.at("styles/sub/b.txt")), fileContents("b.txt"));
}

}  // namespace
