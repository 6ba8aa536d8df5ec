// Including style sets from directories (with their alias file) and from
// compiled-in resources: which texts are read, how aliases rewrite them, where
// the new styles end up, and which bases they find.
#include <Vantle/vantle>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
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
using vantle_test::CaptureStream;
using vantle_test::LogCapture;
using vantle_test::parse_error_of;
using vantle_test::quoted;
using vantle_test::register_resources;
using vantle_test::repeated;
using vantle_test::style_names;
using vantle_test::TempDir;
using vantle_test::value_at;

using Names = std::vector<std::string>;

// Every test builds its own controller; the log lines of the objects it destroys
// are kept off the output.
class Include : public ::testing::Test {
protected:
    // Collects the log lines of the objects each test destroys, keeping them off the output; one
    // test clears it and counts its lines.
    LogCapture log;
};

// ---- the texts of a directory ----

TEST_F(Include, ReadsJsonFilesAndJsonNamedDirectoriesOnly) {
    // Files whose names start with "_" are skipped, except that "_extra.json" is a directory and
    // is read. Names not ending in a lower-case ".json" are skipped, and directories so named are
    // read at any depth, while plain ones such as extra and plain are not.
    TempDir dir;
    dir.write("a.json", R"({"A": {"v": "a"}})");
    dir.write("_hidden.json", R"({"Hidden": {}})");
    dir.write("notes.txt", R"({"Notes": {}})");
    dir.write("UPPER.JSON", R"({"Upper": {}})");
    dir.write("extra/c.json", R"({"Extra": {}})");
    dir.write("more.json/b.json", R"({"B": {"v": "b"}})");
    dir.write("more.json/_g.json", R"({"HiddenBelow": {}})");
    dir.write("more.json/plain/f.json", R"({"Plain": {}})");
    dir.write("more.json/deeper.json/e.json", R"({"E": {}})");
    dir.write("_extra.json/d.json", R"({"D": {}})");

    VController controller;
    CaptureStream err(std::cerr);
    // Of the ten files written, only d.json, a.json, b.json and e.json yield styles.
    controller.include(dir.path().string());

    // Styles are made file by file in path order: "_extra.json" sorts before "a.json".
    EXPECT_EQ(style_names(controller.root_style()), (Names{"D", "A", "B", "E"}));
    EXPECT_EQ(value_at(controller.find_style("A"), "v"), "'a'");
    EXPECT_EQ(value_at(controller.find_style("B"), "v"), "'b'");
    EXPECT_EQ(err.text(), "");
}

TEST_F(Include, MissingDirectoryRaisesFileSystemError) {
    TempDir dir;
    VController controller;
    EXPECT_THROW(controller.include((dir.path() / "missing").string()),
                 std::filesystem::filesystem_error);
}

TEST_F(Include, UnreadableFileGivesReadLineThenParseLine) {
    TempDir dir;
    const auto locked = dir.write("a.json", R"({"A": {}})");
    dir.write("b.json", R"({"B": {}})");
    // LockedFile removes read access to the file for as long as it lives; a non-empty reason means
    // the lock did not hold for the running user, and the test is skipped.
    const vantle_test::LockedFile locked_file(locked);
    if (!locked_file.why_unlocked().empty()) {
        GTEST_SKIP() << locked_file.why_unlocked();
    }

    VController controller;
    CaptureStream err(std::cerr);
    controller.include(dir.path().string());

    // The locked file gives the read line and then the parse error of the empty text, while b.json
    // beside it loads.
    EXPECT_EQ(err.text(), "Vantle::load_json_file: Could not read file: " + locked.string() + "\n" +
                              "JSON Parse Error in " + quoted(locked.string()) + ": " +
                              parse_error_of("") + "\n");
    EXPECT_EQ(style_names(controller.root_style()), (Names{"B"}));
}

TEST_F(Include, ParseErrorNamesTheFileQuotedAndOthersLoad) {
    TempDir dir;
    const std::string broken = R"({"B": {"v": "b"})";
    // The broken file's name is chosen to need quoting, so the message must show the path escaped
    // inside its quotes.
    const auto file = dir.write(vantle_test::awkward_name("b.json"), broken);
    dir.write("a.json", R"({"A": {}})");
    dir.write("c.json", R"({"C": {}})");

    VController controller;
    CaptureStream err(std::cerr);
    controller.include(dir.path().string());

    // The library parses the text with its blanks removed, so the expected error is computed from
    // that same form.
    EXPECT_EQ(err.text(), "JSON Parse Error in " + quoted(file.string()) + ": " +
                              parse_error_of(Vantle::remove_whitespace(broken)) + "\n");
    EXPECT_EQ(style_names(controller.root_style()), (Names{"A", "C"}));
}

// A number beyond the range of a double is refused by the JSON library while it
// parses, like a syntax error: only that text is skipped, with its road's line.
TEST_F(Include, NumberOutOfRangeSkipsOnlyItsText) {
    const std::string huge = R"({"Huge": {"v": 1e999}})";
    // The expected error is taken from the JSON library itself for this very text; it must be its
    // out-of-range error, not a syntax error.
    const std::string refusal = parse_error_of(huge);
    ASSERT_NE(refusal.find("out_of_range.406"), std::string::npos) << refusal;

    TempDir dir;
    // good.json uses "@a" with no alias file beside it, so its value must stay as written.
    dir.write("good.json", R"({"Good": {"v": "@a"}})");
    const auto file = dir.write("huge.json", huge);
    dir.write("zed.json", R"({"Zed": {}})");
    TempDir aliased;
    // The alias file holds the same out-of-range number, so it fails to parse and no alias is
    // applied to set.json.
    aliased.write("_aliases.json", R"({"@a": 1e999})");
    aliased.write("set.json", R"({"Aliased": {"v": "@a"}})");
    register_resources({{"huge/a.json", R"({"A": {}})"}, {"huge/h.json", huge}});

    struct Case {
        std::string road;
        std::function<void(VController&)> load;
        std::string line;
        Names names;
        std::string first_v;  // the attribute v of the first style: no alias was applied
    };
    // Each road must print exactly one line, keep its other texts, and leave the first style's v
    // unchanged: '@a' with no aliases on the two directory roads, and no v at all on A for the
    // resource.
    const std::vector<Case> cases = {
        {"style-set file", [&](VController& c) { c.include(dir.path().string()); },
         "JSON Parse Error in " + quoted(file.string()) + ": " + refusal, Names{"Good", "Zed"},
         "'@a'"},
        {"alias file", [&](VController& c) { c.include(aliased.path().string()); },
         "Error parsing aliases: " + parse_error_of(R"({"@a":1e999})"), Names{"Aliased"}, "'@a'"},
        {"resource", [&](VController& c) { c.include_internal("huge/"); },
         "JSON Parse Error in \"huge/h.json\": " + refusal, Names{"A"}, "<no attribute>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        VController controller;
        CaptureStream err(std::cerr);
        // The range error is caught and reported as a line; it must not escape include() the way
        // alias type errors do.
        EXPECT_NO_THROW(c.load(controller));
        EXPECT_EQ(err.text(), c.line + "\n");
        EXPECT_EQ(style_names(controller.root_style()), c.names);
        EXPECT_EQ(value_at(controller.find_style(c.names.front()), "v"), c.first_v);
    }
}

TEST_F(Include, DirectoryNamedOutsideAsciiIsReadAndNamedInMessages) {
    TempDir dir;
    const std::string name = "Gr\xc3\xbcn-\xe6\xa0\xb7";  // Grün-样
    dir.write(name + "/a.json", R"({"A": {"v": "a"}})");
    // A lone "{" is an incomplete object, so this file's parse error must name the UTF-8 path in
    // its message.
    dir.write(name + "/\xc3\xa9.json", "{");
    // The set path is passed as the UTF-8 bytes of the directory, so both the read and the message
    // have to keep those bytes.
    const std::string set = dir.path().u8string() + vantle_test::separator() + name;

    VController controller;
    CaptureStream err(std::cerr);
    controller.include(set);

    EXPECT_EQ(value_at(controller.find_style("A"), "v"), "'a'");
    EXPECT_EQ(err.text(), "JSON Parse Error in " +
                              quoted(set + vantle_test::separator() + "\xc3\xa9.json") + ": " +
                              parse_error_of("{") + "\n");
}

// ---- aliases ----

struct AliasCase {
    std::string name;
    std::string aliases;  // the text of _aliases.json
    std::string value;    // the text of the attribute S/v before the aliases
    std::string expected;
};

TEST_F(Include, AliasesRewriteTextsBeforeParsing) {
    // Aliases apply in the order of their keys, each to the whole text left by the ones before. A
    // match is replaced and the scan resumes after the replacement, never inside it. For
    // "@aa-@a@aa" with "@a" as "@", the matches give "@"+"a-"+"@"+"@"+"a", which is "@a-@@a". "@x"
    // comes before "@xy", so "@xy" becomes "1y".
    const std::vector<AliasCase> cases = {
        {"every occurrence", R"({"@a": "red"})", "@a-@a", "'red-red'"},
        {"shorter key first", R"({"@x": "1", "@xy": "2"})", "@xy", "'1y'"},
        {"replacement holds its key", R"({"@a": "@a@a"})", "@a-@a", "'@a@a-@a@a'"},
        {"no match across a replacement", R"({"@a": "@"})", "@aa-@a@aa", "'@a-@@a'"},
        {"later alias sees earlier output", R"({"@1": "@2", "@2": "two"})", "@1", "'two'"},
        {"earlier alias misses later output", R"({"@2": "two", "@3": "@2"})", "@3", "'@2'"},
        {"empty key skipped", R"({"": "zzz", "@a": "red"})", "@a", "'red'"},
        {"bare string is an empty key", R"("zzz")", "@a", "'@a'"},
        {"array elements under their index", R"(["red"])", "n0", "'nred'"},
        {"not JSON", R"({"@a": )", "@a", "'@a'"},
        {"white space in the file is dropped", "{ \"@a\" :\n \"r e d\" }", "@a", "'r e d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("_aliases.json", c.aliases);
        // The value is placed inside the string of S's attribute v, so the aliases rewrite part of
        // a string literal.
        dir.write("set.json", R"({"S": {"v": ")" + c.value + R"("}})");

        VController controller;
        CaptureStream err(std::cerr);
        controller.include(dir.path().string());

        // An alias text that parses gives an empty error, and then stderr must be empty; otherwise
        // exactly one alias line is expected.
        const std::string error = parse_error_of(Vantle::remove_whitespace(c.aliases));
        EXPECT_EQ(err.text(), error.empty() ? "" : "Error parsing aliases: " + error + "\n");
        EXPECT_EQ(value_at(controller.find_style("S"), "v"), c.expected);
    }
}

// Each alias may multiply what the earlier ones produced: a text they would make
// larger than 64 MiB is refused before it is built, and nothing of that call is
// loaded. The text of exactly 64 MiB is not refused (it is no JSON, so its parse
// fails at its first byte and costs nothing).
TEST_F(Include, AliasesMayNotGrowATextBeyond64MiB) {
    // 67108864 bytes is the 64 MiB the comment above names.
    const std::string refusal = "Vantle: aliases make a text of more than 67108864 bytes";
    // 2 bytes, 2 KiB, 2 MiB, then 2^20 times 64 bytes: 64 MiB.
    const std::string to_64_mib = "{\"@1\": \"" + repeated("@2", 1024) + "\", \"@2\": \"" +
                                  repeated("@3", 1024) + "\", \"@3\": \"" + std::string(64, 'x') +
                                  "\"}";
    // Eight aliases of ten copies of the next: 10^8 bytes from a few hundred.
    std::string tenfold = "{";
    for (int i = 1; i <= 8; ++i) {
        const std::string next = i < 8 ? "@" + std::to_string(i + 1) : "x";
        tenfold +=
            (i == 1 ? "\"@" : ", \"@") + std::to_string(i) + "\": \"" + repeated(next, 10) + "\"";
    }
    tenfold += "}";
    // The alias file stays under 400 bytes while its expansion would exceed 64 MiB, so the size
    // check must work before the text is built.
    ASSERT_LT(tenfold.size(), 400u);
    struct Case {
        std::string name;
        std::string aliases;
        std::string text;
        bool refused;
    };
    // "@1" expands to exactly 2^20 times 64 "x", which is allowed. "@1x" adds one byte past the
    // limit, and the tenfold chain goes far past it.
    const std::vector<Case> cases = {
        {"exactly 64 MiB", to_64_mib, "@1", false},
        {"one byte more", to_64_mib, "@1x", true},
        {"tenfold eight times", tenfold, R"({"S": {"v": "@1"}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("_aliases.json", c.aliases);
        dir.write("a.json", R"({"A": {}})");
        const auto file = dir.write("set.json", c.text);

        VController controller;
        CaptureStream err(std::cerr);
        // A refused text raises std::length_error out of include(), prints nothing, and leaves
        // even a.json's A unloaded.
        if (c.refused) {
            try {
                controller.include(dir.path().string());
                ADD_FAILURE() << "not refused";
            } catch (const std::length_error& error) {
                EXPECT_EQ(error.what(), refusal);
            }
            EXPECT_EQ(err.text(), "");
            EXPECT_TRUE(controller.root_style()->children().empty());
        } else {
            controller.include(dir.path().string());
            // The expected message is the parse error of a lone "x", the first byte of the 64 MiB
            // text, and A beside it still loads.
            EXPECT_EQ(err.text(), "JSON Parse Error in " + quoted(file.string()) + ": " +
                                      parse_error_of("x") + "\n");
            EXPECT_EQ(style_names(controller.root_style()), (Names{"A"}));
        }
    }
}

TEST_F(Include, AliasesMayRewriteTheStructure) {
    TempDir dir;
    // The alias value holds quotes, a colon and braces, so set.json becomes valid JSON only after
    // the rewrite.
    dir.write("_aliases.json", R"({"@button": "\"Button\": {\"v\": \"blue\"}"})");
    dir.write("set.json", R"({@button, "Other": {}})");

    VController controller;
    controller.include(dir.path().string());

    EXPECT_EQ(value_at(controller.find_style("Button"), "v"), "'blue'");
    EXPECT_NE(controller.find_style("Other"), nullptr);
}

TEST_F(Include, OnlyTheTopAliasFileCountsAndItReachesSubdirectories) {
    TempDir dir;
    dir.write("_aliases.json", R"({"@a": "top"})");
    // The nested alias file is neither applied nor loaded as a style set, since its name starts
    // with "_". @b therefore stays as written in both styles.
    dir.write("more.json/_aliases.json", R"({"@a": "below", "@b": "below"})");
    dir.write("a.json", R"({"A": {"v": "@a", "w": "@b"}})");
    dir.write("more.json/b.json", R"({"B": {"v": "@a", "w": "@b"}})");

    VController controller;
    controller.include(dir.path().string());

    for (const std::string style : {"A", "B"}) {
        SCOPED_TRACE(style);
        EXPECT_EQ(value_at(controller.find_style(style), "v"), "'top'");
        EXPECT_EQ(value_at(controller.find_style(style), "w"), "'@b'");
    }
}

TEST_F(Include, AliasThatIsNoTextLoadsNothing) {
    // Any alias value that is not a string, whether 5, a bare 5 or null, raises
    // nlohmann::json::type_error. The call then loads nothing, not even the waiting definition.
    for (const std::string aliases : {R"({"@a": "red", "@b": 5})", "5", R"({"@a": null})"}) {
        SCOPED_TRACE(aliases);
        TempDir dir;
        dir.write("_aliases.json", aliases);
        dir.write("set.json", R"({"S": {"v": "@a"}, "Waiting/W": {}})");

        VController controller;
        EXPECT_THROW(controller.include(dir.path().string()), nlohmann::json::type_error);
        EXPECT_TRUE(controller.root_style()->children().empty());
    }
}

// ---- compiled-in resources ----

TEST_F(Include, InternalTakesEveryResourceUnderThePrefix) {
    // Resources match the prefix at the start of their path at any depth: prefixed/sub/b.json is
    // taken, while other/prefixed/d.json is not.
    register_resources({
        {"prefixed/a.json", R"({"A": {"v": "a b"}})"},
        {"prefixed/sub/b.json", "{ \"B\" :\n {\r\n \"v\" : \"b\" } }"},
        {"prefixed2/c.json", R"({"C": {}})"},
        {"other/prefixed/d.json", R"({"D": {}})"},
    });

    VController slash;
    slash.include_internal("prefixed/");
    EXPECT_EQ(style_names(slash.root_style()), (Names{"A", "B"}));
    EXPECT_EQ(value_at(slash.find_style("A"), "v"), "'a b'");
    EXPECT_EQ(value_at(slash.find_style("B"), "v"), "'b'");

    // The prefix is plain text, not a directory.
    VController plain;
    // Without the trailing slash, prefixed2/c.json also starts with the prefix and is taken.
    plain.include_internal("prefixed");
    EXPECT_EQ(style_names(plain.root_style()), (Names{"A", "B", "C"}));
}

TEST_F(Include, InternalReadsExactlyTheRegisteredBytes) {
    // No terminator is needed, and bytes beyond the size are not read.
    static const unsigned char bytes[] = {'{', '"', 'T', '"', ':', '{', '}', '}', 'x', 'x'};
    // The entry's size of 8 ends the text before the "xx", so the parse succeeds with nothing on
    // stderr.
    const vantle_test::ResourceEntry table[] = {{"sized/t.json", bytes, 8}};
    Vantle::VResourceManager::instance().init(table, 1);

    VController controller;
    CaptureStream err(std::cerr);
    controller.include_internal("sized/");
    EXPECT_EQ(err.text(), "");
    EXPECT_NE(controller.find_style("T"), nullptr);
}

TEST_F(Include, InternalLooksForNoAliasFile) {
    register_resources({
        {"noalias/_aliases.json", R"({"@a": {"v": "x"}})"},
        {"noalias/s.json", R"({"S": {"v": "@a"}})"},
    });
    VController controller;
    controller.include_internal("noalias/");
    // The resource's aliases are never applied, so v keeps "@a".
    EXPECT_EQ(value_at(controller.find_style("S"), "v"), "'@a'");
    // It is one more style-set text on this road.
    EXPECT_EQ(value_at(controller.find_style("@a"), "v"), "'x'");
}

TEST_F(Include, InternalParseErrorNamesTheVirtualPathQuoted) {
    const std::string broken = R"({"B": {"v": })";
    register_resources({
        {"bad/a.json", R"({"A": {}})"},
        {"bad/gr\xc3\xbcn.json", broken},
        {"bad/we\"ird\\b.json", broken},
        {"bad/z.json", R"({"Z": {}})"},
    });
    VController controller;
    CaptureStream err(std::cerr);
    controller.include_internal("bad/");

    const std::string error = parse_error_of(Vantle::remove_whitespace(broken));
    // Names keep their UTF-8 bytes, while the quote and backslash inside a name are escaped. The
    // two broken files report in the order grün then we"ird, and A and Z beside them still load.
    EXPECT_EQ(err.text(), "JSON Parse Error in \"bad/gr\xc3\xbcn.json\": " + error + "\n" +
                              "JSON Parse Error in \"bad/we\\\"ird\\\\b.json\": " + error + "\n");
    EXPECT_EQ(style_names(controller.root_style()), (Names{"A", "Z"}));
}

// ---- waiting definitions ----

TEST_F(Include, WaitingDefinitionIsPlacedAfterBasesAndFinalising) {
    // Panels inherits Frame, whose Button carries x. The waiting Panels/Button names the root
    // Button as its base, so it must end with c from that base and its own y, but not Frame's x.
    register_resources({{"place/s.json", R"({
        "Frame": {"Button": {"x": "frame"}},
        "Panels": {"->": "S:s.json/Frame"},
        "Button": {"c": "root"},
        "Panels/Button": {"->": "S:s.json/Button", "y": "own"}
    })"}});
    VController controller;
    controller.include_internal("place/");

    VStyle* root_button = controller.find_style("Button");
    ASSERT_NE(root_button, nullptr);
    // The root Button is defined by its own key, so it is a direct child of the root.
    EXPECT_EQ(root_button->parent(), controller.root_style());
    EXPECT_EQ(value_at(root_button, "c"), "'root'");

    // Panels took Frame's Button before the waiting Button arrived, so the two stay
    // apart and the lookup finds the later one.
    VStyle* placed = controller.find_style("Panels/Button");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(style_names(controller.find_style("Panels")), (Names{"Button", "Button"}));
    EXPECT_EQ(placed->object_name(), "Button");
    // The placed Button's base is the root Button, not the Button Panels took from Frame.
    EXPECT_EQ(placed->base(), root_button);
    EXPECT_EQ(value_at(placed, "y"), "'own'");
    EXPECT_EQ(value_at(placed, "c"), "'root'");
    EXPECT_EQ(value_at(placed, "x"), "<no attribute>");
}

// {"c": {"c": ... {}}}, `levels` styles deep.
nlohmann::json nested_styles(int levels) {
    nlohmann::json definition = nlohmann::json::object();
    for (int i = 0; i < levels; ++i) {
        definition = nlohmann::json{{"c", definition}};
    }
    return definition;
}

// The deepest level below the style, counted from the root's children as 1.
int deepest_level(const Vantle::VObject* root) {
    int deepest = 0;
    std::vector<std::pair<const Vantle::VObject*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (const auto& child : node->children()) {
            pending.emplace_back(child.get(), level + 1);
        }
    }
    return deepest;
}

// D fills levels 1 to 201. E under deep_path reaches 202 and its 50 c end at 252, which is placed.
// F under deeper_path starts at 253 and its 10 c would reach 263, so it is refused. Inheriting's
// innermost c sits at 201, and taking Tall's 100 levels would reach 301, so it is refused too.
TEST_F(Include, TreesStayWithinTheDepthOfOneDefinition) {
    // Definitions that each name the deepest style of the one before as their
    // parent, or that inherit a tall base deep down, would stack up a tree far
    // deeper than any one definition may be.
    std::string deep_path = "D";
    for (int i = 0; i < 200; ++i) {
        deep_path += "/c";
    }
    std::string deeper_path = deep_path + "/E";
    for (int i = 0; i < 50; ++i) {
        deeper_path += "/c";
    }
    nlohmann::json inheriting = nested_styles(0);
    // Only the innermost object, 200 levels down, names Tall as its base, so the inherited levels
    // would stack beneath it.
    inheriting["->"] = "S:x.json/Tall";
    for (int i = 0; i < 200; ++i) {
        inheriting = nlohmann::json{{"c", inheriting}};
    }
    register_resources({
        {"deep/a.json", nlohmann::json{{"D", nested_styles(200)}}.dump()},
        {"deep/b.json", nlohmann::json{{deep_path + "/E", nested_styles(50)},
                                       {deeper_path + "/F", nested_styles(10)}}
                            .dump()},
        {"tall/a.json", nlohmann::json{{"Tall", nested_styles(100)}}.dump()},
        {"tall/b.json", nlohmann::json{{"Inheriting", inheriting}}.dump()},
    });
    VController controller;
    controller.include_internal("deep/a");
    // Going deeper than the limit raises std::length_error out of the include, after E was already
    // placed.
    EXPECT_THROW(controller.include_internal("deep/b"), std::length_error);
    EXPECT_NE(controller.find_style(deep_path + "/E"), nullptr);  // 252 levels: placed
    EXPECT_EQ(controller.find_style(deeper_path + "/F"), nullptr);
    controller.include_internal("tall/a");
    EXPECT_THROW(controller.include_internal("tall/b"), std::length_error);
    // After both refusals the whole tree is still within 256 levels of the root.
    EXPECT_LE(deepest_level(controller.root_style()), 256);

    // What is there walks as usual.
    Vantle::VTheme theme("Dark", "P");
    // With an active theme, to_json_object walks the whole tree that remains and must return a
    // non-null result.
    controller.set_active_theme(&theme);
    EXPECT_FALSE(controller.root_style()->to_json_object().is_null());
    // The theme is declared after the controller and destroyed before it, so the pointer is
    // cleared before that happens.
    controller.set_active_theme(nullptr);
}

// The first key fills levels 1 to 251. The second names the deepest of them and would add 250
// more, reaching 501, so the call throws there; the ten keys after it keep waiting for parents
// that never arrive.
TEST_F(Include, KeysNamingTheDeepestStyleOfTheKeyBeforeAreRefusedAtTheFirst) {
    // "D": 250 levels, "D/c/.../c" (its deepest style's path): 250 more, and so on;
    // placing the second would make the tree 501 levels deep.
    constexpr int keys = 12;
    nlohmann::json file = nlohmann::json::object();
    std::string key = "D";
    for (int i = 0; i < keys; ++i) {
        file[key] = nested_styles(250);
        key += repeated("/c", 250);
    }
    register_resources({{"chained/s.json", file.dump()},
                        {"after/s.json", R"({"After": {}, "D/c/Beside": {"b": 1}})"}});
    VController controller;
    try {
        controller.include_internal("chained/");
        ADD_FAILURE() << "the file was taken";
    } catch (const std::length_error& error) {
        EXPECT_EQ(std::string(error.what()), "Vantle: style tree deeper than 256 levels");
    }
    // The first key is in place as it was defined, the second is gone, and the
    // others wait for parents that cannot come.
    EXPECT_EQ(style_names(controller.root_style()), (Names{"D"}));
    // 251 levels is exactly D plus its 250 nested c, so nothing of the second key was attached.
    EXPECT_EQ(deepest_level(controller.root_style()), 251);
    EXPECT_EQ(style_names(controller.find_style("D" + repeated("/c", 249))), (Names{"c"}));

    controller.include_internal("after/");
    EXPECT_EQ(style_names(controller.root_style()), (Names{"D", "After"}));
    // The later call places D/c/Beside beside D/c's existing c without changing the depth.
    EXPECT_EQ(style_names(controller.find_style("D/c")), (Names{"c", "Beside"}));
    EXPECT_EQ(deepest_level(controller.root_style()), 251);
}

TEST_F(Include, WaitingKeysSplitIntoPartsAsPathsDo) {
    // Empty parts name styles with the empty name; a trailing "/" adds no part, so
    // "P/" has no parent part and never finds a place.
    register_resources({{"parts/s.json", R"({
        "P": {"c": {}, "k": "P"}, "": {"k": "empty"},
        "/x": {"k": "/x"}, "//": {"k": "//"}, "P/": {"k": "P/"}, "P//": {"k": "P//"},
        "P//b": {"k": "P//b"}, "P/a": {"k": "P/a"}, "P/a/": {"k": "P/a/"},
        "P/c//": {"k": "P/c//"}, "Q/z": {"k": "Q/z"}
    })"}});
    VController controller;
    controller.include_internal("parts/");

    struct Case {
        // Positions follow the byte order of the keys, where "/" sorts before letters: "//" is
        // placed ahead of "/x", and "P//" ahead of "P/a".
        std::vector<int> steps;  // child positions from the root
        std::string key;         // the definition found there
        Names children;
    };
    const std::vector<Case> cases = {
        {{0}, "'empty'", {"", "x"}},
        {{0, 0}, "'//'", {}},
        {{0, 1}, "'/x'", {}},
        {{1}, "'P'", {"c", "", "a", "a"}},
        {{1, 0}, "<no attribute>", {""}},
        {{1, 0, 0}, "'P/c//'", {}},
        {{1, 1}, "'P//'", {"b"}},
        {{1, 1, 0}, "'P//b'", {}},
        {{1, 2}, "'P/a'", {}},
        {{1, 3}, "'P/a/'", {}},
    };
    // The root holds only the style named "" and P. "/x", "//" and the other slashed keys sit
    // below them, while "P/" and "Q/z" are not placed.
    EXPECT_EQ(style_names(controller.root_style()), (Names{"", "P"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        VStyle* style = controller.root_style();
        for (int step : c.steps) {
            // at() throws std::out_of_range when a position is missing, so a missing style stops
            // this case instead of reading past the list.
            style = style->find_children<VStyle>(false).at(step);
        }
        EXPECT_EQ(value_at(style, "k"), c.key);
        EXPECT_EQ(style_names(style), c.children);
    }

    // "P/" and "Q/z" still wait: Q comes later, P/ never places.
    register_resources({{"parts-q/s.json", R"({"Q": {}})"}});
    controller.include_internal("parts-q/");
    // Defining Q lets the waiting Q/z be placed under it in the same call.
    EXPECT_EQ(style_names(controller.find_style("Q")), (Names{"z"}));
    EXPECT_EQ(style_names(controller.root_style()), (Names{"", "P", "Q"}));
}

TEST_F(Include, WaitingDefinitionWaitsForALaterCall) {
    register_resources({
        {"wait1/s.json", R"({"Dialog": {"d": "1"}, "Dialog/Footer/Button": {"b": "1"}})"},
        {"wait2/s.json",
         R"({"Base": {"g": "base"}, "Dialog/Footer": {"->": "S:s.json/Base", "f": "1"}})"},
    });
    VController controller;
    controller.include_internal("wait1/");
    ASSERT_NE(controller.find_style("Dialog"), nullptr);
    EXPECT_EQ(controller.find_style("Dialog/Footer"), nullptr);
    EXPECT_EQ(controller.find_style("Dialog/Footer/Button"), nullptr);

    // Even a call that takes no resource runs the placement pass, and Footer is still missing, so
    // Button keeps waiting.
    controller.include_internal("no-such-prefix/");
    EXPECT_EQ(controller.find_style("Dialog/Footer/Button"), nullptr);

    // Footer is finalised first, then placed, then Button finds it in the same pass.
    controller.include_internal("wait2/");
    VStyle* footer = controller.find_style("Dialog/Footer");
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(value_at(footer, "g"), "'base'");
    EXPECT_EQ(style_names(controller.find_style("Dialog")), (Names{"Footer"}));
    EXPECT_EQ(style_names(footer), (Names{"Button"}));
    EXPECT_EQ(value_at(controller.find_style("Dialog/Footer/Button"), "b"), "'1'");
}

TEST_F(Include, PrefixMatchingNothingStillPlacesWaitingDefinitions) {
    register_resources({{"host/s.json", R"({"Dialog": {}, "Dialog/Footer/Button": {"b": "1"}})"}});
    VController controller;
    controller.include_internal("host/");
    // Footer is added by hand, outside any include, so only the next call's placement pass can
    // attach Button to it.
    controller.find_style("Dialog")->add_child(std::make_unique<VStyle>("Footer"));

    controller.include_internal("matches-nothing/");
    EXPECT_EQ(value_at(controller.find_style("Dialog/Footer/Button"), "b"), "'1'");
}

TEST_F(Include, LaterWaitingNamesakeReplacesEarlierInTheSameCall) {
    register_resources({
        {"dup/a.json", R"({"Panel": {}, "Panel/X": {"a": "1"}})"},
        {"dup/b.json", R"({"Panel/X": {"->": "S:s.json/Base", "b": "2"}})"},
        {"dup/c.json", R"({"Base": {"g": "3"}})"},
    });
    VController controller;
    // Clearing the log means only the destructions during this call are counted below.
    log.clear();
    controller.include_internal("dup/");

    // b.json's Panel/X replaces a.json's, so X has b, and g from its base in c.json, but not a.
    // Exactly one destruction line for Panel/X shows the earlier one was dropped.
    EXPECT_EQ(style_names(controller.find_style("Panel")), (Names{"X"}));
    VStyle* x = controller.find_style("Panel/X");
    EXPECT_EQ(value_at(x, "a"), "<no attribute>");
    EXPECT_EQ(value_at(x, "b"), "'2'");
    EXPECT_EQ(value_at(x, "g"), "'3'");
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "~VObject(): Name: Panel/X"), 1);
}

TEST_F(Include, ReaderErrorLeavesEarlierStylesUnresolved) {
    // A's base and the waiting Base/W come from the first file; b.json's non-string base then
    // raises a type error before the call resolves bases or places waiting keys.
    register_resources({
        {"err/a.json", R"({"A": {"->": "S:s.json/Base", "a": "1"}, "Base": {"g": "1"},
                           "Base/W": {"w": "1"}})"},
        {"err/b.json", R"({"B": {"->": 5}})"},
    });
    VController controller;
    EXPECT_THROW(controller.include_internal("err/"), nlohmann::json::type_error);

    VStyle* a = controller.find_style("A");
    ASSERT_NE(a, nullptr);
    // Because the call threw, A stays in the tree with its own a but no base, so it has no g.
    EXPECT_EQ(a->base(), nullptr);
    EXPECT_EQ(value_at(a, "g"), "<no attribute>");
    EXPECT_EQ(controller.find_style("B"), nullptr);
    EXPECT_EQ(controller.find_style("Base/W"), nullptr);

    // The waiting one is still placed by the next call.
    controller.include_internal("matches-nothing/");
    EXPECT_EQ(value_at(controller.find_style("Base/W"), "w"), "'1'");
}

// ---- bases ----

TEST_F(Include, BasesAreLookedUpOnceAcrossTheFilesOfOneCall) {
    // A in a.json names B, which is defined only in b.json, and is still resolved, because bases
    // are looked up once all files of the call are loaded. Bases are also found for nested paths
    // such as Lib/Frame and for nested styles such as F/Inner.
    register_resources({
        {"bases1/a.json", R"({"A": {"->": "S:x.json/B", "a": "1"},
                              "E": {"->": "S:x.json/Lib/Frame"},
                              "F": {"Inner": {"->": "S:x.json/B"}}})"},
        {"bases1/b.json", R"({"B": {"b": "2"}, "Lib": {"Frame": {"f": "3"}}})"},
        {"bases2/c.json", R"({"C": {"->": "S:x.json/D", "c": "1"}})"},
        {"bases3/d.json", R"({"D": {"d": "4"}})"},
    });
    VController controller;
    controller.include_internal("bases1/");
    EXPECT_EQ(controller.find_style("A")->base(), controller.find_style("B"));
    EXPECT_EQ(value_at(controller.find_style("A"), "b"), "'2'");
    EXPECT_EQ(value_at(controller.find_style("E"), "f"), "'3'");
    EXPECT_EQ(value_at(controller.find_style("F/Inner"), "b"), "'2'");

    // A base defined by a later call is never looked up again.
    controller.include_internal("bases2/");
    controller.include_internal("bases3/");
    VStyle* c = controller.find_style("C");
    // C was loaded in its own call, and D arriving in a later call does not resolve it: C stays
    // marked unresolved, without d.
    EXPECT_EQ(c->base(), nullptr);
    EXPECT_TRUE(c->has_unresolved_base());
    EXPECT_EQ(value_at(c, "d"), "<no attribute>");
}

// Each expected entry is a triple of style path, attribute and value, checked with value_at.
struct CycleCase {
    std::string name;
    std::string text;
    // (style path, attribute, expected value)
    std::vector<std::vector<std::string>> expected;
    std::vector<std::string> absent;  // style paths that must not exist
};

TEST_F(Include, BaseCyclesEnd) {
    // Each cycle must end with both sides' own values, as when A and B each gain the other's
    // attribute. A style based on its own parent or ancestor takes the ancestor's values but not a
    // copy of itself, so Panel/Child/Child and its like must not exist.
    const std::vector<CycleCase> cases = {
        {"own base",
         R"({"Panel": {"->": "S:x.json/Panel", "a": "1", "Inner": {"i": "2"}}})",
         {{"Panel", "a", "'1'"}, {"Panel/Inner", "i", "'2'"}},
         {}},
        {"two name each other",
         R"({"A": {"->": "S:x.json/B", "a": "1"}, "B": {"->": "S:x.json/A", "b": "2"}})",
         {{"A", "a", "'1'"}, {"A", "b", "'2'"}, {"B", "a", "'1'"}, {"B", "b", "'2'"}},
         {}},
        {"ring of three",
         R"({"A": {"->": "S:x.json/B", "a": "1"}, "B": {"->": "S:x.json/C", "b": "2"},
             "C": {"->": "S:x.json/A", "c": "3"}})",
         {{"A", "a", "'1'"}, {"B", "b", "'2'"}, {"C", "c", "'3'"}},
         {}},
        {"child based on its parent",
         R"({"Panel": {"a": "1", "Child": {"->": "S:x.json/Panel", "c": "2"}}})",
         {{"Panel/Child", "a", "'1'"}, {"Panel/Child", "c", "'2'"}},
         {"Panel/Child/Child"}},
        {"grandchild based on an ancestor",
         R"({"Panel": {"a": "1", "Inner": {"Deep": {"->": "S:x.json/Panel"}}}})",
         {{"Panel/Inner/Deep", "a", "'1'"}},
         {"Panel/Inner/Deep/Inner"}},
        {"waiting child based on its parent",
         R"({"Panel": {"a": "1"}, "Panel/Sub": {"->": "S:x.json/Panel", "s": "2"}})",
         {{"Panel/Sub", "a", "'1'"}, {"Panel/Sub", "s", "'2'"}},
         {"Panel/Sub/Sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("x.json", c.text);
        VController controller;
        CaptureStream err(std::cerr);
        controller.include(dir.path().string());
        // Cycles are resolved silently: nothing may reach stderr.
        EXPECT_EQ(err.text(), "");
        for (const auto& expected : c.expected) {
            SCOPED_TRACE(expected[0] + "/" + expected[1]);
            EXPECT_EQ(value_at(controller.find_style(expected[0]), expected[1]), expected[2]);
        }
        for (const auto& path : c.absent) {
            EXPECT_EQ(controller.find_style(path), nullptr) << path;
        }
    }
}

}  // namespace
