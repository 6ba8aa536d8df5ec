// Hostile texts fed through every road that reads JSON: a style-set directory,
// its alias file, a theme directory, a user-style directory and theme text. Each
// must end in the road's message or an exception the library lets through,
// never a crash, and must leave what was loaded before untouched.
#include <Vantle/vantle>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_capture.h"
#include "support_files.h"
#include "support_model.h"
#include "support_resources.h"
#include "support_text.h"

namespace {

using Vantle::VController;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::CaptureStream;
using vantle_test::LogCapture;
using vantle_test::parse_error_of;
using vantle_test::quoted;
using vantle_test::read_file;
using vantle_test::register_resources;
using vantle_test::repeated;
using vantle_test::TempDir;
using vantle_test::value_at;

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the load; "" when it returned, else the kind of exception it let through.
std::string outcome(const std::function<void()>& load) {
    try {
        load();
    } catch (const nlohmann::json::exception&) {
        return "json";
    } catch (const std::out_of_range&) {
        return "out_of_range";
    } catch (const std::length_error&) {
        return "length_error";
    } catch (const std::filesystem::filesystem_error&) {
        return "filesystem_error";
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return "unexpected";
    }
    return "";
}

class Malformed : public ::testing::Test {
protected:
    void SetUp() override {
        register_resources({{"keeper/set.json",
                             R"({"VantleKeeper": {"colour": "#123456", "Child": {"size": 4}}})"}});
        controller.include_internal("keeper/");
        keeper = controller.find_style("VantleKeeper");
        work.write("kept-themes/keeper/theme.json",
                   R"({"KeeperTheme": {"_meta": {"publisher": "Keeper"}, "Primary": "#abcdef"}})");
        controller.load_themes(work.path() / "kept-themes");
        keeper_theme = controller.theme("KeeperTheme (Keeper)");
        work.write("kept-styles/keeper/style.json", R"({"KeeperStyle": {"v": "kept"}})");
        controller.load_user_styles(work.path() / "kept-styles");
        keeper_style = controller.styles().at("KeeperStyle").get();
        ASSERT_NE(keeper, nullptr);
        ASSERT_NE(keeper_theme, nullptr);
    }

    void expect_kept() {
        EXPECT_EQ(controller.find_style("VantleKeeper"), keeper);
        EXPECT_EQ(value_at(keeper, "colour"), "'#123456'");
        EXPECT_EQ(value_at(controller.find_style("VantleKeeper/Child"), "size"), "4");
        EXPECT_EQ(controller.theme("KeeperTheme (Keeper)"), keeper_theme);
        EXPECT_EQ(value_at(keeper_theme, "Primary"), "'#abcdef'");
        const auto style = controller.styles().find("KeeperStyle");
        ASSERT_NE(style, controller.styles().end());
        EXPECT_EQ(style->second.get(), keeper_style);
        EXPECT_EQ(value_at(keeper_style, "v"), "'kept'");
    }

    // Feeds the bytes through every road, checking each road's message.
    void feed(const std::string& bytes) {
        const std::string n = std::to_string(fed++);
        // The files are read with the white space outside strings removed; the
        // theme text is parsed as it is.
        const std::string error = parse_error_of(Vantle::remove_whitespace(bytes));
        // The road's parse error line; none when the text parses, or when it is
        // refused for its nesting before the JSON library reports anything.
        const auto line = [&](const std::string& result, const std::string& head) {
            return error.empty() || result == "length_error" ? std::string()
                                                             : head + ": " + error + "\n";
        };
        {
            SCOPED_TRACE("style-set file");
            const auto file = work.write("set" + n + "/set.json", bytes);
            CaptureStream err(std::cerr);
            const auto result = outcome([&] { controller.include(file.parent_path().string()); });
            EXPECT_EQ(err.text(), line(result, "JSON Parse Error in " + quoted(file.string())));
            expect_kept();
        }
        {
            SCOPED_TRACE("alias file");
            const auto file = work.write("aliased" + n + "/_aliases.json", bytes);
            work.write("aliased" + n + "/set.json", R"({"AliasProbe": {"v": "probe"}})");
            CaptureStream err(std::cerr);
            const auto result = outcome([&] { controller.include(file.parent_path().string()); });
            const std::string expected = line(result, "Error parsing aliases");
            if (!expected.empty()) {
                // Unparsed aliases replace nothing.
                EXPECT_EQ(err.text(), expected);
                EXPECT_EQ(value_at(controller.find_style("AliasProbe"), "v"), "'probe'");
            }
            expect_kept();
        }
        {
            SCOPED_TRACE("theme.json");
            const auto file = work.write("themes" + n + "/theme/theme.json", bytes);
            CaptureStream err(std::cerr);
            const auto result =
                outcome([&] { controller.load_themes(file.parent_path().parent_path()); });
            EXPECT_EQ(err.text(),
                      line(result, "Failed to parse theme " + quoted(file.parent_path().string())));
            expect_kept();
        }
        {
            SCOPED_TRACE("style.json");
            const auto file = work.write("styles" + n + "/style/style.json", bytes);
            CaptureStream err(std::cerr);
            const auto result =
                outcome([&] { controller.load_user_styles(file.parent_path().parent_path()); });
            EXPECT_EQ(err.text(),
                      line(result, "Failed to parse custom style " + quoted(file.string())));
            expect_kept();
        }
        {
            SCOPED_TRACE("theme text");
            CaptureStream err(std::cerr);
            std::unique_ptr<VTheme> theme;
            EXPECT_EQ(outcome([&] { theme = controller.load_theme(bytes); }), "");
            if (!parse_error_of(bytes).empty()) {
                EXPECT_EQ(theme, nullptr);
            }
            EXPECT_EQ(err.text(), "");
            expect_kept();
        }
    }

    LogCapture log;
    TempDir work;
    VController controller;
    VStyle* keeper = nullptr;
    VTheme* keeper_theme = nullptr;
    VStyle* keeper_style = nullptr;
    int fed = 0;
};

TEST_F(Malformed, CorpusEndsInMessagesOrLibraryErrors) {
    const auto files = files_in(std::filesystem::path(VANTLE_TEST_DATA) / "malformed");
    ASSERT_GE(files.size(), 40u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        feed(read_file(file));
    }
}

TEST_F(Malformed, JsonTestSuiteEndsInMessagesOrLibraryErrors) {
    auto files = files_in(std::filesystem::path(VANTLE_TEST_DATA) / "jsontestsuite");
    // The licence and the note of origin lie beside the test files.
    files.erase(std::remove_if(
                    files.begin(), files.end(),
                    [](const std::filesystem::path& file) { return file.extension() != ".json"; }),
                files.end());
    ASSERT_GE(files.size(), 300u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        feed(read_file(file));
    }
}

// The start of a theme D as save() writes it, up to its first member after "_meta".
const std::string saved_theme = R"({"D": {"_meta": {"publisher": "", "uuid": ""}, )";

// Style levels: D and `inner` levels of a below it.
std::string nested_styles(int inner) {
    return R"({"D": )" + repeated(R"({"a": )", inner) + "{}" + repeated("}", inner) + "}";
}

TEST_F(Malformed, DefinitionsDeeperThan256LevelsAreRefused) {
    struct Case {
        std::string name;
        std::string text;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"257 style levels", nested_styles(256), true},
        {"257 levels through one key", R"({"D": {")" + repeated("a/", 255) + R"(a": {}}})", true},
        {"nested states",
         R"({"D": {"x": )" + repeated(R"({":a": )", 300) + R"("#fff")" + repeated("}", 300) + "}}",
         true},
        // A theme reads these as the written shape: one style level per "children".
        {"257 levels of written children",
         saved_theme + R"("children": {"c": )" + repeated(R"({"children": {"c": )", 255) + "null" +
             repeated("}}", 256) + "}",
         true},
        // After the refusals the count of levels starts from nothing again.
        {"256 style levels", nested_styles(255), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(fed++);
        const std::string expected = c.refused ? "length_error" : "";
        const auto set = work.write("deep" + n + "/set/set.json", c.text);
        EXPECT_EQ(outcome([&] { controller.include(set.parent_path().string()); }), expected);
        const auto theme = work.write("deep" + n + "/themes/t/theme.json", c.text);
        EXPECT_EQ(outcome([&] { controller.load_themes(theme.parent_path().parent_path()); }),
                  expected);
        const auto style = work.write("deep" + n + "/styles/s/style.json", c.text);
        EXPECT_EQ(outcome([&] { controller.load_user_styles(style.parent_path().parent_path()); }),
                  expected);
        EXPECT_EQ(controller.load_theme(c.text) == nullptr, c.refused);
        expect_kept();
    }
    EXPECT_NE(controller.find_style("D/" + repeated("a/", 254) + "a"), nullptr);
}

// JSON nested far deeper than any definition, in each place a reader takes a value
// as it is. Each case runs on its own, so one that brings the process down does
// not hide the others.
struct DeepValue {
    std::string name;
    std::string before;
    std::string after;
};

void PrintTo(const DeepValue& value, std::ostream* out) {
    *out << value.name;
}

class DeepJson : public Malformed, public ::testing::WithParamInterface<DeepValue> {};

TEST_P(DeepJson, DoesNotCrash) {
    const int depth = 100000;
    const DeepValue& c = GetParam();
    feed(c.before + std::string(depth, '[') + std::string(depth, ']') + c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, DeepJson,
    ::testing::Values(DeepValue{"TopLevel", "", ""},
                      DeepValue{"AttributeValue", R"({"D": {"x": )", "}}"},
                      DeepValue{"StateValue", R"({"D": {"x": {":hover": )", "}}}"},
                      DeepValue{"Extension", R"({"D": {"~editor": )", "}}"},
                      DeepValue{"Meta", R"({"D": {"_meta": )", "}}"},
                      DeepValue{"MetaMember", R"({"D": {"_meta": {"uuid": "u", "deep": )", "}}}"},
                      DeepValue{"UnderSlashKey", R"({"D": {"a/b": )", "}}"},
                      // Where the themes look for the written shape.
                      DeepValue{"WrittenValue", saved_theme + R"("attributes": {"x": )", "}}}"},
                      DeepValue{"WrittenState",
                                saved_theme + R"("attributes": {"x": {"states": {"s": )", "}}}}}"},
                      DeepValue{"WrittenExtension", saved_theme + R"("children": {"c": {"~e": )",
                                "}}}}"}),
    [](const ::testing::TestParamInfo<DeepValue>& info) { return info.param.name; });

}  // namespace
