// Themes: construction, metadata, display ids and the two theme files.
#include <Vantle/vtheme>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vlink>

#include "support_capture.h"
#include "support_faults.h"
#include "support_files.h"
#include "support_model.h"
#include "support_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Vantle::VAttribute;
using Vantle::VAttributeValue;
using Vantle::VObject;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::CaptureStream;
using vantle_test::CurrentDir;
using vantle_test::entries_of;
using vantle_test::from_text_mode;
using vantle_test::Mismatches;
using vantle_test::read_file;
using vantle_test::TempDir;
using vantle_test::Verdict;
using vantle_test::write_file;

// Matches only the whole text, in lowercase hex groups of 8, 4, 4, 4 and 12 joined by dashes.
// Uppercase digits or surrounding braces fail. The regex is static, so it is compiled once for
// every call.
bool looks_like_uuid(const std::string& text) {
    static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

// Lists the names in the order attributes(-1) yields them, which is the sorted map order and not
// the children's order. The tests compare that order as it stands.
std::vector<std::string> attribute_names(const VStyle& style) {
    std::vector<std::string> names;
    for (const auto& entry : style.attributes(-1)) {
        names.push_back(entry.first);
    }
    return names;
}

// The five defaults in sorted order, as attribute_names returns them; the default theme's children
// happen to be in the same order.
const std::vector<std::string> default_names = {"Foreground", "Gradient", "Primary", "Secondary",
                                                "Tertiary"};

// ---- construction ----

TEST(Theme, DefaultThemeHasFiveColoursAndNoMetadata) {
    // A default-constructed theme has no name, uuid, publisher or directory, yet it is editable
    // and already holds the five colours.
    VTheme theme;
    EXPECT_EQ(theme.object_name(), "");
    EXPECT_EQ(theme.display_id(), "");
    EXPECT_EQ(theme.uuid(), "");
    EXPECT_EQ(theme.publisher(), "");
    EXPECT_EQ(theme.directory(), fs::path());
    EXPECT_TRUE(theme.lineage().empty());
    EXPECT_TRUE(theme.editable());

    // Pairs of name and value in child order. Each value is a VAttributeValue, so its variant
    // index also fixes the type the attribute must report.
    const std::vector<std::pair<std::string, VAttributeValue>> expected = {
        {"Foreground", std::string("#000000")},
        {"Gradient", std::vector<std::string>{"0:#ffffff", "1:#ffffff"}},
        {"Primary", std::string("#ffffff")},
        {"Secondary", std::string("#ffffff")},
        {"Tertiary", std::string("#ffffff")},
    };
    // The order of the object's children, not the sorted attribute map.
    const auto& children = theme.VObject::children();
    // Stops the test here if the count differs, so the indexed loop below never reads past either
    // vector.
    ASSERT_EQ(children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        // Every child must be a VAttribute; the ASSERT stops before a null pointer is
        // dereferenced.
        auto* attribute = dynamic_cast<VAttribute*>(children[i].get());
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->object_name(), expected[i].first);
        EXPECT_EQ(attribute->value(), expected[i].second);
        // Checks the stored alternative as well as the value: "#000000" must be held as a
        // std::string, and the gradient as a vector of texts.
        EXPECT_EQ(attribute->type_index(), expected[i].second.index());
    }
}

TEST(Theme, NamedThemeGetsDefaultsAndFreshUuid) {
    struct Case {
        std::string publisher;
        bool id_shows_uuid;
    };
    // An empty publisher makes the display id show the uuid, as in "Dark (<uuid>)". A publisher
    // "P" makes it "Dark (P)".
    const std::vector<Case> cases = {{"", true}, {"P", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("publisher '" + c.publisher + "'");
        VTheme theme("Dark", c.publisher);
        EXPECT_EQ(theme.object_name(), "Dark");
        EXPECT_EQ(theme.publisher(), c.publisher);
        // The named constructor makes a uuid of its own. The text is streamed on failure so the
        // bad uuid shows.
        EXPECT_TRUE(looks_like_uuid(theme.uuid())) << theme.uuid();
        EXPECT_EQ(attribute_names(theme), default_names);
        EXPECT_EQ(theme.display_id(),
                  "Dark (" + (c.id_shows_uuid ? theme.uuid() : c.publisher) + ")");
    }
    // Two themes built alike still get different uuids, so the uuid is generated and not derived
    // from the name or the publisher.
    EXPECT_NE(VTheme("Dark", "P").uuid(), VTheme("Dark", "P").uuid());
}

// The display id is worked out from the current name and publisher each time it is asked for.
// Renaming the theme or clearing the publisher changes it, while the uuid stays the same.
TEST(Theme, DisplayIdFollowsNameAndPublisher) {
    VTheme theme("Dark", "P");
    const std::string uuid = theme.uuid();
    theme.set_object_name("Night");
    EXPECT_EQ(theme.display_id(), "Night (P)");
    theme.set_publisher("");
    EXPECT_EQ(theme.display_id(), "Night (" + uuid + ")");
    // The style's publisher is another field and never shows in the id.
    static_cast<VStyle&>(theme).set_publisher("S");
    EXPECT_EQ(theme.display_id(), "Night (" + uuid + ")");
    EXPECT_EQ(theme.uuid(), uuid);
}

TEST(Theme, DefinitionSetsMetadataAndDirectory) {
    struct Case {
        std::string label;
        std::string definition;
        fs::path file;
        std::string style_publisher;
        std::string theme_publisher;
        std::string uuid;
        std::string display_id;
        fs::path directory;
    };
    // In "_meta", "_publisher" goes to the style's publisher and "publisher" to the theme's. The
    // directory is the file's parent, so "T/Dark/theme.json" gives "T/Dark" and a bare
    // "theme.json" or "" gives an empty path. A missing uuid is left empty, and with no publisher
    // either the id is the bare name "Dark". A "_meta" that is not an object, or a definition that
    // is not an object, yields no metadata at all.
    const std::vector<Case> cases = {
        {"both publishers", R"({"_meta": {"_publisher": "A", "publisher": "B", "uuid": "U"}})",
         "T/Dark/theme.json", "A", "B", "U", "Dark (B)", "T/Dark"},
        {"uuid only", R"({"_meta": {"uuid": "U", "other": 1}})", "theme.json", "", "", "U",
         "Dark (U)", ""},
        {"publisher only", R"({"_meta": {"publisher": "B"}})", "", "", "B", "", "Dark (B)", ""},
        {"no meta", R"({"Primary": "#123456"})", "T/Dark/theme.json", "", "", "", "Dark", "T/Dark"},
        {"meta not an object", R"({"_meta": "B"})", "", "", "", "", "Dark", ""},
        {"definition not an object", R"("S:base.json/Widget")", "", "", "", "", "Dark", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const VTheme theme("Dark", json::parse(c.definition), c.file);
        const VStyle& as_style = theme;
        EXPECT_EQ(as_style.publisher(), c.style_publisher);
        EXPECT_EQ(theme.publisher(), c.theme_publisher);
        EXPECT_EQ(theme.uuid(), c.uuid);
        EXPECT_EQ(theme.display_id(), c.display_id);
        EXPECT_EQ(theme.directory(), c.directory);
        // The theme's shape carries its own metadata, never the style's publisher.
        EXPECT_EQ(theme.to_json_object()["Dark"]["_meta"],
                  json({{"publisher", c.theme_publisher}, {"uuid", c.uuid}}));
        // The style view writes no "_meta" at all, even when its own publisher was set from
        // "_publisher".
        EXPECT_FALSE(as_style.to_json_object().contains("_meta"));
    }
}

TEST(Theme, DefinitionGivesNoDefaultAttributes) {
    // Unlike the named constructor, the definition constructor adds none of the five defaults. An
    // empty object gives no attributes, and one colour gives just that one.
    EXPECT_TRUE(VTheme("Dark", json::object(), "").attributes(-1).empty());
    EXPECT_EQ(attribute_names(VTheme("Dark", json::parse(R"({"Primary": "#123456"})"), "")),
              std::vector<std::string>{"Primary"});
}

TEST(Theme, MetadataOfWrongTypeThrows) {
    // Present but of the wrong JSON type (a number, a bool or null), uuid or publisher makes the
    // constructor throw json::type_error. A member that is missing is simply left empty.
    const std::vector<std::string> definitions = {
        R"({"_meta": {"uuid": 5}})",
        R"({"_meta": {"publisher": true, "uuid": "U"}})",
        R"({"_meta": {"publisher": "P", "uuid": null}})",
    };
    for (const auto& definition : definitions) {
        SCOPED_TRACE(definition);
        EXPECT_THROW(VTheme("Dark", json::parse(definition), ""), json::type_error);
    }
}

TEST(Theme, HasImplementationTestsEntriesOfTheDirectory) {
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    // The directory "assets" counts as an implementation too. "theme.json" is never written here,
    // so it must read as missing.
    fs::create_directories(dir / "assets");
    write_file(dir / "preview.png", "png");
    write_file(dir / fs::u8path("vorschau-\xc3\xbc.png"), "png");
    // A file outside the theme's directory, reached only through the absolute-path case below.
    write_file(temp.path() / "outside", "x");

    // Built from a file path, so directory() is dir and names are looked up inside it. The
    // detached theme has an empty directory.
    const VTheme theme("Dark", json::object(), dir / "theme.json");
    const VTheme detached("Dark", json::object(), "");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"preview.png", true},
        {"vorschau-\xc3\xbc.png", true},  // a UTF-8 name
        {"assets", true},
        {"theme.json", false},
        {"assets/none", false},
        {(temp.path() / "outside").string(), true},  // an absolute name stands for itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Each name is joined to directory() and checked for existence. "assets/none" fails
        // because the entry under assets was never made.
        EXPECT_EQ(theme.has_implementation(c.first), c.second);
    }
    // Without a directory the name is taken relative to the current directory.
    const CurrentDir inside(dir);
    EXPECT_TRUE(detached.has_implementation("preview.png"));
    EXPECT_FALSE(detached.has_implementation("missing"));
}

TEST(Theme, JsonOfABareTheme) {
    // A theme with no attributes writes only its metadata, with both members present and empty,
    // and no "attributes" member.
    const VTheme theme("Bare", json::object(), "");
    EXPECT_EQ(theme.to_json_object(), json::parse(R"({"Bare": {"_meta": {"publisher": "",
                                                     "uuid": ""}}})"));
}

TEST(Theme, CopiesAreIndependent) {
    auto original = std::make_unique<VTheme>("Dark", "P");
    // Gives the original a directory and a lineage, so the copy test covers more than name,
    // publisher and uuid.
    original->set_dir("one");
    original->append_to_lineage("a");

    // The copy constructor is checked next to copy assignment below. The assigned theme starts as
    // "Light" with new defaults and must take all of the original's state.
    auto copy = std::make_unique<VTheme>(*original);
    VTheme assigned("Light", "");
    assigned = *original;
    for (const VTheme* theme : {copy.get(), &assigned}) {
        EXPECT_EQ(theme->object_name(), "Dark");
        EXPECT_EQ(theme->publisher(), "P");
        // A copy keeps the uuid: copying does not make a new identity.
        EXPECT_EQ(theme->uuid(), original->uuid());
        EXPECT_EQ(theme->directory(), fs::path("one"));
        EXPECT_EQ(theme->lineage(), std::vector<std::string>{"a"});
    }

    // Changes to the copy's publisher, directory and lineage leave the original as it was, so none
    // of these is shared.
    copy->set_publisher("Q");
    copy->set_dir("two");
    copy->append_to_lineage("b");
    EXPECT_EQ(original->publisher(), "P");
    EXPECT_EQ(original->directory(), fs::path("one"));
    EXPECT_EQ(original->lineage(), std::vector<std::string>{"a"});

    // Each theme is destroyed while the others are still in use. Their display ids and lineage
    // must still read correctly afterwards.
    copy.reset();
    EXPECT_EQ(original->display_id(), "Dark (P)");
    original.reset();
    EXPECT_EQ(assigned.display_id(), "Dark (P)");
    EXPECT_EQ(assigned.lineage(), std::vector<std::string>{"a"});
}

// ---- theme.json ----

// Every kind of value, a link, a child style, an extension and a text outside ASCII.
const char* const full_definition = R"({
    "Accent": "#112233",
    "Bold": true,
    "Label": "Gr\u00fcn",
    "Radius": 4,
    "Stops": ["0:#000000", "1:#ffffff"],
    "Button": {"background": "L:Theme/Primary"},
    "~editor": {"grid": 8}
})";

// The exact bytes save() writes for full_definition with publisher "P". It is dump(4) of
// to_json_object: keys sorted and a four-space indent. Radius comes back as 4.0, so the integer
// was stored as a floating number. "L:Theme/Primary" is written as {"link": "Theme/Primary"},
// dropping the "L:" prefix. Button goes under "children", and "~editor" stays beside them at the
// theme level. The uuid is "" because the definition had no "_meta".
const char* const full_text =
    "{\n"
    "    \"Dark\": {\n"
    "        \"_meta\": {\n"
    "            \"publisher\": \"P\",\n"
    "            \"uuid\": \"\"\n"
    "        },\n"
    "        \"attributes\": {\n"
    "            \"Accent\": \"#112233\",\n"
    "            \"Bold\": true,\n"
    "            \"Label\": \"Gr\xc3\xbc"
    "n\",\n"
    "            \"Radius\": 4.0,\n"
    "            \"Stops\": [\n"
    "                \"0:#000000\",\n"
    "                \"1:#ffffff\"\n"
    "            ]\n"
    "        },\n"
    "        \"children\": {\n"
    "            \"Button\": {\n"
    "                \"attributes\": {\n"
    "                    \"background\": {\n"
    "                        \"link\": \"Theme/Primary\"\n"
    "                    }\n"
    "                }\n"
    "            }\n"
    "        },\n"
    "        \"~editor\": {\n"
    "            \"grid\": 8\n"
    "        }\n"
    "    }\n"
    "}";

TEST(ThemeSave, WritesThemeJsonIntoANewDirectory) {
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    // dir itself does not exist yet, so save() must create it before writing.
    VTheme theme("Dark", json::parse(full_definition), dir / "theme.json");
    // The publisher set after construction is the one written into "_meta".
    theme.set_publisher("P");

    theme.save();
    EXPECT_EQ(from_text_mode(read_file(dir / "theme.json")), full_text);
    // No meta.json, and no temporary file left beside it.
    EXPECT_EQ(entries_of(dir), std::vector<std::string>{"theme.json"});
}

TEST(ThemeSave, DefaultAttributesAndUuid) {
    TempDir temp;
    VTheme theme("Light", "");
    // set_dir alone tells save() where theme.json goes, with no file path given at construction.
    theme.set_dir(temp.path());
    theme.save();
    const std::string expected =
        "{\n"
        "    \"Light\": {\n"
        "        \"_meta\": {\n"
        "            \"publisher\": \"\",\n"
        "            \"uuid\": \"" +
        theme.uuid() +
        "\"\n"
        "        },\n"
        "        \"attributes\": {\n"
        "            \"Foreground\": \"#000000\",\n"
        "            \"Gradient\": [\n"
        "                \"0:#ffffff\",\n"
        "                \"1:#ffffff\"\n"
        "            ],\n"
        "            \"Primary\": \"#ffffff\",\n"
        "            \"Secondary\": \"#ffffff\",\n"
        "            \"Tertiary\": \"#ffffff\"\n"
        "        }\n"
        "    }\n"
        "}";
    // The defaults are written in sorted order with the generated uuid, and Gradient is written as
    // a list of its stops.
    EXPECT_EQ(from_text_mode(read_file(temp.path() / "theme.json")), expected);
}

TEST(ThemeSave, SecondSaveReplacesTheWholeText) {
    TempDir temp;
    VTheme theme("Dark", "P");
    theme.set_dir(temp.path());
    // A meta.json that save() must neither read nor overwrite.
    write_file(temp.path() / "meta.json", "keep");
    theme.save();

    // Shorter than the first text, so any leftover tail would show.
    for (const char* name : {"Foreground", "Gradient", "Secondary", "Tertiary"}) {
        // Removes four of the five defaults, leaving only Primary, so the second text is shorter
        // than the first.
        theme.remove_child(theme.find_attribute(name));
    }
    theme.save();
    EXPECT_EQ(from_text_mode(read_file(temp.path() / "theme.json")),
              "{\n"
              "    \"Dark\": {\n"
              "        \"_meta\": {\n"
              "            \"publisher\": \"P\",\n"
              "            \"uuid\": \"" +
                  theme.uuid() +
                  "\"\n"
                  "        },\n"
                  "        \"attributes\": {\n"
                  "            \"Primary\": \"#ffffff\"\n"
                  "        }\n"
                  "    }\n"
                  "}");
    // save() touches only theme.json, so the meta.json placed beforehand still holds "keep".
    EXPECT_EQ(read_file(temp.path() / "meta.json"), "keep");
    EXPECT_EQ(entries_of(temp.path()), (std::vector<std::string>{"meta.json", "theme.json"}));
}

TEST(ThemeSave, DirectoryThatCannotBeMadeThrowsAndWritesNothing) {
    TempDir temp;
    struct Case {
        std::string label;
        fs::path dir;
    };
    // save() makes only the last level of the directory, so a missing parent throws. An empty
    // directory throws too, rather than writing into the current directory.
    const std::vector<Case> cases = {
        {"parent missing", temp.path() / "missing" / "Dark"},
        {"empty directory", fs::path()},
    };
    // With the temporary directory as the current one, any stray write from the empty-path case
    // would show in entries_of.
    const CurrentDir inside(temp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VTheme theme("Dark", "P");
        theme.set_dir(c.dir);
        EXPECT_THROW(theme.save(), fs::filesystem_error);
        // After each throw, nothing has been made: neither the directory, nor a theme.json, nor a
        // temporary file.
        EXPECT_TRUE(entries_of(temp.path()).empty());
    }
}

TEST(ThemeSave, TextTheWriterRefusesLeavesTheEarlierFile) {
    struct Case {
        std::string label;
        void (*spoil)(VTheme&);
    };
    // Each case puts bytes that json's dump refuses into the name, a value or the publisher. The
    // error comes from serialising, in every part of the text.
    const std::vector<Case> cases = {
        {"name", [](VTheme& t) { t.set_object_name("Bad\xff"); }},
        {"value", [](VTheme& t) { t.find_attribute("Primary")->set_value("#ff\xfe"); }},
        {"publisher", [](VTheme& t) { t.set_publisher("\xc3"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        VTheme theme("Dark", "P");
        theme.set_dir(temp.path());
        theme.save();
        const std::string before = read_file(temp.path() / "theme.json");

        c.spoil(theme);
        // The refused text throws json::type_error. The earlier file keeps its bytes and no
        // temporary file remains, so a failed dump never replaces the file.
        EXPECT_THROW(theme.save(), json::type_error);
        EXPECT_EQ(read_file(temp.path() / "theme.json"), before);
        EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"theme.json"});
    }
}

TEST(ThemeSave, FileThatCannotBeWrittenIsReported) {
    struct Case {
        std::string label;
        // The error line names the file given at construction, by its file name only. A theme made
        // in code has none, so the name part is empty.
        bool from_file;  // a theme read from its directory, or one made in code
        std::string message;
    };
    // A directory stands where theme.json must go.
    const std::vector<Case> cases = {
        {"theme read from its directory", true, "Could not write theme file: theme.json\n"},
        {"theme made in code", false, "Could not write theme file: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path dir = temp.path();
        auto theme = c.from_file
                         ? std::make_unique<VTheme>("Dark", json::object(), dir / "theme.json")
                         : std::make_unique<VTheme>("Dark", "P");
        theme->set_dir(dir);
        // A directory standing at the target path makes the write fail. save() reports this on
        // std::cerr rather than throwing.
        fs::create_directory(dir / "theme.json");

        const CaptureStream err(std::cerr);
        theme->save();
        EXPECT_EQ(err.text(), c.message);
        // The blocking directory is neither removed nor replaced, and no temporary file is left
        // beside it.
        EXPECT_TRUE(fs::is_directory(dir / "theme.json"));
        EXPECT_EQ(entries_of(dir), std::vector<std::string>{"theme.json"});
    }
}

// The temporary file is made under a new name, exclusively: host files of the
// names "theme.json.tmp" and "meta.json.tmp" are neither written nor moved.
TEST(ThemeSave, HostFilesBesideTheThemeFilesStay) {
    TempDir temp;
    const fs::path dir = temp.path();
    // Files already at the obvious temporary names. The save must neither write them nor rename
    // them over the real files.
    write_file(dir / "theme.json.tmp", "host theme");
    write_file(dir / "meta.json.tmp", "host meta");
    VTheme theme("Dark", "P");
    theme.set_dir(dir);

    const CaptureStream err(std::cerr);
    theme.save();
    theme.save_meta_file();
    // Neither call reports anything, so the existing ".tmp" names did not get in the way.
    EXPECT_EQ(err.text(), "");
    // theme.json holds exactly dump(4) of to_json_object.
    EXPECT_EQ(from_text_mode(read_file(dir / "theme.json")), theme.to_json_object().dump(4));
    EXPECT_EQ(json::parse(read_file(dir / "meta.json"))["uuid"], theme.uuid());
    EXPECT_EQ(read_file(dir / "theme.json.tmp"), "host theme");
    EXPECT_EQ(read_file(dir / "meta.json.tmp"), "host meta");
    EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"meta.json", "meta.json.tmp", "theme.json",
                                                         "theme.json.tmp"}));
}

// The POSIX file facilities (symlinks without privileges, FIFOs, permission bits).
#if defined(_WIN32)
#define VANTLE_SKIP_OFF_POSIX() GTEST_SKIP() << "needs symlinks, FIFOs and POSIX permission bits"
#else
// Off Windows the macro expands to nothing, so the POSIX tests run in full.
#define VANTLE_SKIP_OFF_POSIX() (void)0
#endif

// A symlinked theme file is written where the link leads, through a chain of
// links, relative ones against their own directory: the links stay links, and no
// temporary file is left in either directory.
TEST(ThemeSave, WritesThroughSymlinksToTheirTarget) {
    VANTLE_SKIP_OFF_POSIX();
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    const fs::path store = temp.path() / "store";
    fs::create_directories(dir);
    fs::create_directories(store);
    write_file(store / "dark.json", "old theme");
    write_file(store / "meta.json", "old meta");
    // A relative link. It must resolve against store, where the link lives, not against the
    // theme's directory.
    fs::create_symlink("dark.json", store / "link.json");
    // The theme file is the head of a chain: Dark/theme.json leads to ../store/link.json, which
    // leads to store/dark.json.
    fs::create_symlink("../store/link.json", dir / "theme.json");
    // An absolute link for meta.json, so both kinds of link are followed.
    fs::create_symlink(store / "meta.json", dir / "meta.json");
    VTheme theme("Dark", json::object(), dir / "theme.json");

    const CaptureStream err(std::cerr);
    theme.save();
    theme.save_meta_file();
    EXPECT_EQ(err.text(), "");
    // All three links still hold their original targets. The writes went through them rather than
    // replacing them with regular files.
    EXPECT_EQ(fs::read_symlink(dir / "theme.json"), fs::path("../store/link.json"));
    EXPECT_EQ(fs::read_symlink(store / "link.json"), fs::path("dark.json"));
    EXPECT_EQ(fs::read_symlink(dir / "meta.json"), store / "meta.json");
    EXPECT_EQ(read_file(store / "dark.json"), theme.to_json_object().dump(4));
    // A theme built from an empty definition writes meta.json with an empty lineage and uuid "",
    // and no publisher member.
    EXPECT_EQ(from_text_mode(read_file(store / "meta.json")),
              "{\n    \"lineage\": [],\n    \"uuid\": \"\"\n}");
    EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"meta.json", "theme.json"}));
    EXPECT_EQ(entries_of(store), (std::vector<std::string>{"dark.json", "link.json", "meta.json"}));
}

TEST(ThemeSave, ReplacedFilesKeepTheirPermissionBits) {
    VANTLE_SKIP_OFF_POSIX();
    TempDir temp;
    const fs::path dir = temp.path();
    write_file(dir / "theme.json", "old theme");
    write_file(dir / "meta.json", "old meta");
    // Bits that differ from what a new file would get, so a replacement carrying fresh defaults
    // would show.
    fs::permissions(dir / "theme.json", fs::perms(0640));
    fs::permissions(dir / "meta.json", fs::perms(0604));
    VTheme theme("Dark", "P");
    theme.set_dir(dir);

    theme.save();
    theme.save_meta_file();
    EXPECT_EQ(from_text_mode(read_file(dir / "theme.json")), theme.to_json_object().dump(4));
    // Replacing a file keeps its 0640 and 0604 bits.
    EXPECT_EQ(fs::status(dir / "theme.json").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(dir / "meta.json").permissions(), fs::perms(0604));

    // A new file gets the bits any new file of the process gets.
    write_file(temp.path() / "probe", "");
    const TempDir fresh;
    // A directory with no earlier theme.json, so this save makes a new file rather than replacing
    // one.
    theme.set_dir(fresh.path());
    theme.save();
    EXPECT_EQ(fs::status(fresh.path() / "theme.json").permissions(),
              fs::status(temp.path() / "probe").permissions());
}

// Only a regular file is replaced: a FIFO, or a link to one, is no theme file,
// and is left as it is with the line.
TEST(ThemeSave, NonRegularFileIsLeftAsItIs) {
    VANTLE_SKIP_OFF_POSIX();
#if !defined(_WIN32)
    struct Case {
        std::string label;
        bool meta;  // save_meta_file() rather than save()
        bool link;  // the file is a link to the FIFO rather than the FIFO itself
        std::string line;
    };
    const std::vector<Case> cases = {
        {"theme.json is a FIFO", false, false, "Could not write theme file: theme.json\n"},
        {"theme.json links to a FIFO", false, true, "Could not write theme file: theme.json\n"},
        {"meta.json is a FIFO", true, false, "Could not create theme 'meta.json' file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const fs::path dir = temp.path();
        // Each case places the FIFO at the target itself, or at "fifo" with the target as a link
        // to it.
        const fs::path file = dir / (c.meta ? "meta.json" : "theme.json");
        const fs::path fifo = c.link ? dir / "fifo" : file;
        // strerror(errno) explains why mkfifo failed, should it fail.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
        if (c.link) {
            fs::create_symlink(fifo, file);
        }
        // Built with dir/theme.json so that both save() and save_meta_file() aim into dir.
        VTheme theme("Dark", json::object(), dir / "theme.json");

        const CaptureStream err(std::cerr);
        if (c.meta) {
            theme.save_meta_file();
        } else {
            theme.save();
        }
        EXPECT_EQ(err.text(), c.line);
        // Each FIFO is still a FIFO, so nothing was written into it or put in its place. The link,
        // where there is one, is still a link.
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(fs::is_symlink(file), c.link);
        // Only the FIFO, and the link when there is one: no temporary file is left behind.
        EXPECT_EQ(entries_of(dir).size(), c.link ? 2u : 1u);
    }
#endif
}

// The temporary file's name is short whatever the file's: a theme file linking to
// a file of the longest names a directory takes is replaced as any other.
TEST(ThemeSave, FilesOfTheLongestNamesAreReplaced) {
    VANTLE_SKIP_OFF_POSIX();
    // Target names of exactly length characters: length - 5 letters plus ".json", for example 250
    // + 5 = 255. Appending a suffix to a 255-character name would pass the usual POSIX name limit.
    for (const size_t length : {235u, 255u}) {
        SCOPED_TRACE(length);
        TempDir temp;
        const fs::path dir = temp.path();
        // The 't' and 'm' runs keep the two targets distinct, and they sort around the link names
        // as entries_of expects.
        const std::string theme_name = std::string(length - 5, 't') + ".json";
        const std::string meta_name = std::string(length - 5, 'm') + ".json";
        write_file(dir / theme_name, "old theme");
        write_file(dir / meta_name, "old meta");
        fs::create_symlink(theme_name, dir / "theme.json");
        fs::create_symlink(meta_name, dir / "meta.json");
        VTheme theme("Dark", json::object(), dir / "theme.json");

        const CaptureStream err(std::cerr);
        theme.save();
        theme.save_meta_file();
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(read_file(dir / theme_name), theme.to_json_object().dump(4));
        EXPECT_EQ(read_file(dir / meta_name), "{\n    \"lineage\": [],\n    \"uuid\": \"\"\n}");
        // The links remain, next to their long-named targets that now hold the new text, and
        // nothing else is left.
        EXPECT_EQ(entries_of(dir),
                  (std::vector<std::string>{"meta.json", meta_name, "theme.json", theme_name}));
    }
}

#if !defined(_WIN32)
// An owner and group that EXPECT_EQ can compare and print as "uid:gid" when they differ.
struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner& other) const { return uid == other.uid && gid == other.gid; }
};

std::ostream& operator<<(std::ostream& out, const Owner& owner) {
    return out << owner.uid << ":" << owner.gid;
}

// When stat fails, returns -1 for both ids, so the comparison fails instead of reading an unset
// stat.
Owner owner_of(const fs::path& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    }
    return {info.st_uid, info.st_gid};
}
#endif

// A save by root keeps the owner and group of the files it replaces, as it keeps
// their bits. A process that may set the group alone keeps that: in a directory
// whose setgid bit would give a new file the directory's group.
TEST(ThemeSave, ReplacedFilesKeepTheirOwnerAndGroup) {
    VANTLE_SKIP_OFF_POSIX();
#if !defined(_WIN32)
    // Only root can give the files to another owner, so any other user skips.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives files to another user";
    }
    // Ids other than root's, so keeping them cannot happen by chance.
    const Owner host{12345, 23456};
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    for (const char* name : {"theme.json", "meta.json"}) {
        write_file(dir / name, "earlier");
        ASSERT_EQ(chown((dir / name).c_str(), host.uid, host.gid), 0) << std::strerror(errno);
    }
    // The directory is given to the same owner, so a new file there would not simply inherit root.
    ASSERT_EQ(chown(dir.c_str(), host.uid, host.gid), 0) << std::strerror(errno);
    VTheme theme("Dark", json::object(), dir / "theme.json");

    const CaptureStream err(std::cerr);
    theme.save();
    theme.save_meta_file();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(read_file(dir / "theme.json"), theme.to_json_object().dump(4));
    for (const char* name : {"theme.json", "meta.json"}) {
        EXPECT_EQ(owner_of(dir / name), host) << name;
        // The bits must be unchanged after the replacement.
        EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms(0644)) << name;
    }

    const fs::path shared = temp.path() / "Shared";
    vantle_test::write_readable(shared / "theme.json", "earlier");
    // The file belongs to root with group nobody. 0666 lets an unprivileged process write it.
    ASSERT_EQ(chown((shared / "theme.json").c_str(), 0, vantle_test::nobody), 0);
    fs::permissions(shared / "theme.json", fs::perms(0666));
    // 02777 adds the setgid bit: a new file here would take the directory's group instead of
    // nobody.
    fs::permissions(shared, fs::perms(02777));
    // The lambda does not use EXPECT. It gathers its checks in Mismatches and returns a Verdict,
    // with a skip when the directory cannot be reached.
    VANTLE_EXPECT_UNPRIVILEGED([&] {
        if (!vantle_test::reachable(shared, R_OK | W_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        VTheme shared_theme("Dark", json::object(), shared / "theme.json");
        const CaptureStream err(std::cerr);
        shared_theme.save();
        Mismatches check;
        check.expect_eq("stderr", err.text(), "");
        check.expect_eq("theme.json", read_file(shared / "theme.json"),
                        shared_theme.to_json_object().dump(4));
        // The writer becomes the owner, while the group nobody is kept rather than the setgid
        // directory's group.
        check.expect_eq("owner", owner_of(shared / "theme.json"),
                        Owner{vantle_test::nobody, vantle_test::nobody});
        return check.verdict();
    });
#endif
}

// Where the directory takes no new file but the file itself may be written, the
// file is written in place: emptied first, its bits and the links to it kept.
TEST(ThemeSave, WritableFileInAClosedDirectoryIsWrittenInPlace) {
    VANTLE_SKIP_OFF_POSIX();
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    // Longer than anything saved, so a tail left behind would show.
    const std::string earlier(300, 'e');
    for (const char* name : {"store.json", "meta.json"}) {
        vantle_test::write_readable(dir / name, earlier);
        fs::permissions(dir / name, fs::perms(0666));
    }
    fs::create_symlink("store.json", dir / "theme.json");
    // 0555 lets no new file into the directory, while the 0666 files themselves stay writable.
    fs::permissions(dir, fs::perms(0555));

    VANTLE_EXPECT_UNPRIVILEGED([&] {
        // Without read and execute on the directory, the files cannot be reached at all, so the
        // check is skipped.
        if (!vantle_test::reachable(dir, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        VTheme theme("Dark", json::object(), dir / "theme.json");
        // A lineage entry, so meta.json must show it as written in place.
        theme.append_to_lineage("Parent");
        const CaptureStream err(std::cerr);
        theme.save();
        theme.save_meta_file();
        Mismatches check;
        check.expect_eq("stderr", err.text(), "");
        check.expect_eq("store.json", read_file(dir / "store.json"),
                        theme.to_json_object().dump(4));
        check.expect_eq("meta.json", read_file(dir / "meta.json"),
                        "{\n    \"lineage\": [\n        \"Parent\"\n    ],\n    \"uuid\": \"\"\n}");
        // The link is kept, and the write reached store.json through it.
        check.expect("theme.json is still a link", fs::is_symlink(dir / "theme.json"));
        check.expect_eq("entries", entries_of(dir),
                        std::vector<std::string>{"meta.json", "store.json", "theme.json"});
        return check.verdict();
    });
    // Checked outside the lambda: writing in place leaves both files at 0666.
    EXPECT_EQ(fs::status(dir / "store.json").permissions(), fs::perms(0666));
    EXPECT_EQ(fs::status(dir / "meta.json").permissions(), fs::perms(0666));
}

TEST(ThemeSave, SavedThemeReadsBackWithItsIdentity) {
    TempDir temp;
    VTheme theme("Dark", "P");
    theme.set_dir(temp.path());
    // The lineage goes only to meta.json, so it must not come back from theme.json.
    theme.append_to_lineage("Parent");
    theme.save();

    const fs::path file = temp.path() / "theme.json";
    const json parsed = json::parse(read_file(file));
    // The written file has a single top-level member: the theme's name, holding its definition.
    ASSERT_EQ(parsed.size(), 1u);
    const VTheme loaded(parsed.begin().key(), parsed.begin().value(), file);
    EXPECT_EQ(loaded.object_name(), "Dark");
    EXPECT_EQ(loaded.publisher(), "P");
    EXPECT_EQ(loaded.uuid(), theme.uuid());
    EXPECT_EQ(loaded.display_id(), theme.display_id());
    EXPECT_EQ(loaded.directory(), temp.path());
    // The reloaded theme has the name, publisher, uuid and id of the saved one, and directory() is
    // the file's parent. Its lineage is empty because theme.json carries none.
    EXPECT_TRUE(loaded.lineage().empty());
}

// ---- reading a saved theme back ----

std::string describe_style(const VStyle* style);

// name=value@absolute|relative[states]: the value as vantle_test::describe writes
// it (the own value while no link is resolved), the link part only for a link.
std::string describe_attribute(const std::string& name, VAttribute* attribute) {
    // The value part is whatever vantle_test::describe writes, and it is kept for a link too.
    // rich_description shows "-" where a link has no value of its own.
    std::string text = name + "=" + vantle_test::describe(attribute->value());
    // A link adds "@path|relative_path", so a plain link reads "@Theme/Primary|" and a relative
    // one "@|../Primary".
    if (const Vantle::VLink* link = attribute->link()) {
        text += "@" + link->path() + "|" + link->relative_path();
    }
    // States are described recursively in the same form. They sit in brackets, each followed by
    // ';'.
    const auto states = attribute->states(false);
    if (!states.empty()) {
        text += "[";
        for (const auto& state : states) {
            text += describe_attribute(state.first, state.second) + ";";
        }
        text += "]";
    }
    return text;
}

// What a theme file carries of a style, in name order whatever order the reader
// made it in: attributes, child styles and extensions, at every depth.
std::string describe_style(const VStyle* style) {
    std::string text = "{";
    // Attributes come first, then child styles by name, each recursing. The extensions' dump
    // closes the text, and that is "null" when there are none, as in "Empty{null}".
    for (const auto& attribute : style->attributes(-1)) {
        text += describe_attribute(attribute.first, attribute.second) + ";";
    }
    for (const auto& child : style->children()) {
        text += child.first + describe_style(child.second) + ";";
    }
    return text + style->extensions().dump() + "}";
}

// Every kind of value, links of both kinds, states within states, a linked
// attribute with states, nested and empty child styles and extensions.
const char* const rich_theme = R"({"Dark": {
    "_meta": {"publisher": "P", "uuid": "u-1"},
    "Primary": "#102030",
    "Radius": 4,
    "Bold": true,
    "Stops": ["0:#000000", "1:#ffffff"],
    "Nothing": null,
    "Accent": "L:Theme/Primary",
    "Near": {"->": null, "link_relative": "../Primary"},
    "Border": {"->": "#111111", ":hover": "#222222",
               "?focus": {"->": "#333333", ":pressed": "L:Theme/Accent"}},
    "Linked": {"link": "Theme/Primary", ":hover": "#444444"},
    "Button": {"background": "L:Theme/Primary",
               "Icon": {"size": 16, "~icon": {"set": "line"}}, "Empty": {}},
    "~editor": {"grid": 8}
}})";

// The expected description after the reload. "Near" gives "-@|../Primary" and "Nothing" gives "-".
// The prefixes ":" and "?" are gone from the state names hover and focus. "_meta" appears as a
// child style because rich_theme is hand-written, not in the saved shape. EmptyList and Marker are
// the two attributes the test adds in code.
const char* const rich_description =
    "{Accent=-@Theme/Primary|;Bold=true;"
    "Border='#111111'[focus='#333333'[pressed=-@Theme/Accent|;];hover='#222222';];"
    "EmptyList=[];Linked=-@Theme/Primary|[hover='#444444';];Marker='L:not-a-link';"
    "Near=-@|../Primary;Nothing=-;Primary='#102030';Radius=4;Stops=['0:#000000','1:#ffffff'];"
    "Button{background=-@Theme/Primary|;Empty{null};Icon{size=16;{\"~icon\":{\"set\":\"line\"}}};"
    "null};_meta{publisher='P';uuid='u-1';null};{\"~editor\":{\"grid\":8}}}";

// load_themes, save, load_themes: the same theme, and saving it again writes the
// same bytes, so a host that saves and starts again keeps its theme.
TEST(ThemeRoundTrip, SavedThemeLoadsBackTheSame) {
    TempDir temp;
    const fs::path themes = temp.path() / "themes";
    const fs::path file = temp.write("themes/dark/theme.json", rich_theme);
    // A controller of its own for the first load, apart from the process-wide instance used below.
    Vantle::VController first;
    first.load_themes(themes);
    // Themes are looked up by display id, here name and publisher.
    VTheme* loaded = first.theme("Dark (P)");
    ASSERT_NE(loaded, nullptr);
    // Values no definition can give: an empty list, and a text that reads as a link.
    Vantle::create_child<VAttribute>(loaded, "EmptyList",
                                     VAttributeValue(std::vector<std::string>{}));
    Vantle::create_child<VAttribute>(loaded, "Marker", "L:not-a-link");
    ASSERT_EQ(describe_style(loaded), rich_description);
    // The save writes back into themes/dark/theme.json, the file the theme was loaded from.
    loaded->save();
    const std::string saved = read_file(file);

    // The process's controller, through which links find the active theme.
    Vantle::VController& second = Vantle::VController::instance();
    // The second load reads the saved written shape rather than the hand-written text, yet it must
    // give the same description.
    second.load_themes(themes);
    VTheme* again = second.theme("Dark (P)");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(describe_style(again), rich_description);
    EXPECT_EQ(again->object_name(), "Dark");
    EXPECT_EQ(again->publisher(), "P");
    EXPECT_EQ(again->uuid(), "u-1");
    EXPECT_EQ(again->directory(), file.parent_path());
    again->save();
    // Saving what was loaded from a saved file writes the same bytes again.
    EXPECT_EQ(read_file(file), saved);

    // The links into the theme find their targets again.
    auto* widget = Vantle::create_child<VStyle>(second.root_style(), "Widget");
    // With the reloaded theme active, the link resolves through it and gives its Primary,
    // "#102030".
    auto* colour = Vantle::create_child<VAttribute>(widget, "colour", json("L:Theme/Primary"));
    second.set_active_theme(again);
    EXPECT_EQ(vantle_test::text_of(colour), "#102030");
}

// Only a theme's definition in the written shape is read as it: "_meta" of the
// texts "publisher" and "uuid", and nothing but "attributes", "children" and
// extensions, each as the writers give them.
TEST(ThemeRoundTrip, WrittenShapeIsToldByItsMembers) {
    // The first case has both members of "_meta" and nothing else, so it is read in the written
    // shape. "L:x" inside "link" is then taken as the path itself, giving "@L:x|". Cases with
    // another top-level member, or with "attributes" that is not an object, are read as plain
    // styles, where "attributes" and "children" are a child style or an attribute.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"attributes": {"a": "x", "b": {"link": "L:x"}}, "_meta": {"publisher": "", "uuid": "u"}})",
         "{a='x';b=-@L:x|;null}"},
        {R"({"children": {"C": null, "D": {"attributes": {"v": 1}}}, "~k": 1,
             "_meta": {"publisher": "", "uuid": ""}})",
         "{C{null};D{v=1;null};{\"~k\":1}}"},
        // Metadata and extensions alone make no child style "_meta".
        {R"({"_meta": {"publisher": "P", "uuid": "u"}, "~k": 1})", "{{\"~k\":1}}"},
        // An attribute member of its own: hand-written, so "attributes" is a style.
        {R"({"attributes": {"a": "x"}, "Primary": "#fff"})",
         "{Primary='#fff';attributes{a='x';null};null}"},
        {R"({"attributes": "x"})", "{attributes='x';null}"},
        {R"({"children": {"C": null}, "": 1})", "{children{C=-;null};null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const VTheme theme("T", json::parse(c.first), "theme.json");
        EXPECT_EQ(describe_style(&theme), c.second);
    }
    // A style is always read as a definition.
    const VStyle style("T", json::parse(cases.front().first), "theme.json");
    EXPECT_EQ(describe_style(&style),
              "{_meta{publisher='';uuid='u';null};attributes{a='x';b{link=-@x|;null};null};null}");
}

// A style nested levels deep under "children". nested_children(2) gives {"children": {"c":
// {"children": {"c": null}}}}, so with the outer style, levels + 1 levels in all.
std::string nested_children(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += R"({"children": {"c": )";
    }
    text += "null";
    for (int i = 0; i < levels; ++i) {
        text += "}}";
    }
    return text;
}

// The written shape is held to the bounds of every definition: 256 levels of
// styles and states, 100,000 objects, 16 MiB of names.
TEST(ThemeRoundTrip, WrittenShapeIsBounded) {
    // The loop runs from 0 to 100000 inclusive, 100,001 names, one more than the bound.
    std::string many = R"({"attributes": {)";
    for (int i = 0; i <= 100000; ++i) {
        many += (i == 0 ? "\"a" : ",\"a") + std::to_string(i) + "\": 1";
    }
    many += "}}";
    std::string states = R"({"attributes": {"x": )";
    // 256 nested states inside attribute x make 257 levels with the attribute itself. Each level
    // opens two braces, hence 2 * 256 closing ones, plus two for "attributes" and the outside.
    for (int i = 0; i < 256; ++i) {
        states += R"({"states": {"s": )";
    }
    states += "null" + std::string(2 * 256, '}') + "}}";
    struct Case {
        std::string name;
        std::string definition;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"256 levels of styles", nested_children(255), false},
        {"257 levels of styles", nested_children(256), true},
        {"257 levels of states", states, true},
        {"100,001 attributes", many, true},
        {"17 MiB of names", R"({"attributes": {")" + std::string(17 << 20, 'a') + R"(": 1}})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json definition = json::parse(c.definition);
        // Adding both metadata texts puts every case in the written shape, so the bounds are those
        // of that reader.
        definition["_meta"] = {{"publisher", ""}, {"uuid", ""}};
        bool refused = false;
        try {
            const VTheme theme("T", definition, "theme.json");
        } catch (const std::length_error&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
    }
}

// A definition that differs anywhere, at any depth, from what save() can write is
// a hand-written one: the theme's style part is what VStyle's reader makes of it.
TEST(ThemeRoundTrip, DefinitionsSaveCannotWriteAreReadAsStyles) {
    const std::string meta = R"("_meta": {"publisher": "P", "uuid": "u"})";
    // Builders that put one attribute, or one child style, beneath metadata that is otherwise in
    // the written shape.
    const auto in_attribute = [&](const std::string& attribute) {
        return "{" + meta + R"(, "attributes": {"a": )" + attribute + "}}";
    };
    const auto in_child = [&](const std::string& child) {
        return "{" + meta + R"(, "children": {"C": )" + child + "}}";
    };
    const std::vector<std::string> definitions = {
        // What hosts write: children and attributes by their own names.
        R"({"children": {"Button": {"background": "#ffffff"}}})",
        R"({"attributes": {"Primary": {"->": "#ffffff", ":hover": "#000000"}}})",
        "{" + meta + R"(, "children": {"Panel": {"Button": {"color": "#123456"}}}})",
        // The metadata: missing, not the two texts, or more than them.
        R"({"attributes": {"a": "x"}})",
        R"({"_meta": 5, "attributes": {"a": "x"}})",
        R"({"_meta": {"publisher": "P"}, "attributes": {"a": "x"}})",
        R"({"_meta": {"publisher": "P", "uuid": "u", "x": 1}, "attributes": {"a": "x"}})",
        R"({"_meta": {"_publisher": "A", "publisher": "B"}})",
        R"({"_meta": {"_publisher": "A", "publisher": "B", "uuid": "u"}})",
        // The top level: a member of another name, empty objects.
        "{" + meta + R"(, "attributes": {"a": "x"}, "Primary": "#fff"})",
        "{" + meta + R"(, "": 1})",
        "{" + meta + R"(, "attributes": {}})",
        "{" + meta + R"(, "children": {}})",
        "{" + meta + R"(, "attributes": "x"})",
        // An attribute: what no value is written as, objects of other members or
        // types, and the object the style writer gives as its value alone.
        in_attribute("[1, 2]"),
        in_attribute(R"({"value": "x"})"),
        in_attribute("{}"),
        in_attribute(R"({"->": "x"})"),
        in_attribute(R"({"value": "x", "states": {"s": null}, "x": 1})"),
        in_attribute(R"({"link": 5})"),
        in_attribute(R"({"link": ""})"),
        in_attribute(R"({"link_relative": ""})"),
        in_attribute(R"({"link": "x", "link_relative": "y"})"),
        in_attribute(R"({"link": "x", "value": null})"),
        in_attribute(R"({"link": "x", "value": {"k": 1}})"),
        in_attribute(R"({"link": "x", "value": ["a", 1]})"),
        in_attribute(R"({"link": "x", "states": {}})"),
        in_attribute(R"({"link": "x", "states": 5})"),
        // A state is written whole: never as its value alone, never empty.
        in_attribute(R"({"link": "x", "states": {"hover": "#fff"}})"),
        in_attribute(R"({"link": "x", "states": {"hover": {}}})"),
        in_attribute(
            R"({"link": "x", "states": {"s": {"states": {"t": {"value": "x", "y": 1}}}}})"),
        // A child style: not null or an object, empty, with metadata or other members.
        in_child("5"),
        in_child("{}"),
        in_child(R"({"_meta": {"publisher": "P", "uuid": "u"}})"),
        in_child(R"({"x": 1})"),
        in_child(R"({"attributes": {"a": "x"}, "children": {"D": {"b": 1}}})"),
        in_child(R"({"children": {"D": {"attributes": {"a": {"value": 1}}}}})"),
    };
    // What the reader makes, or the error it raises.
    const auto outcome = [](auto read) {
        try {
            return describe_style(read().get());
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    for (const auto& definition : definitions) {
        SCOPED_TRACE(definition);
        const json parsed = json::parse(definition);
        // For every text here, VTheme's style part must equal VStyle's own reading, error text
        // included.
        EXPECT_EQ(outcome([&] { return std::make_unique<VTheme>("T", parsed, "theme.json"); }),
                  outcome([&] { return std::make_unique<VStyle>("T", parsed, "theme.json"); }));
    }
}

// "_meta" is a child style of a hand-written theme, and goes with it when the
// theme fails; only the metadata save() writes makes none.
TEST(ThemeRoundTrip, MetaIsAChildStyleUnlessSaveWroteIt) {
    {
        // Captures the log lines within this block only.
        vantle_test::LogCapture log;
        Vantle::VController controller;
        // The wrong uuid type fails the load, so nullptr is returned. The destructor lines show
        // that "_meta" was built as a child style, with an attribute uuid, and was destroyed with
        // T.
        EXPECT_EQ(controller.load_theme(R"({"T": {"_meta": {"uuid": 5}}})"), nullptr);
        const auto& lines = vantle_test::LogCapture::lines();
        for (const char* line :
             {"~VObject(): Name: T", "~VObject(): Name: _meta", "~VObject(): Name: uuid"}) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
    }
    // Without a uuid this "_meta" is not the written one, so it stays a child style, while the
    // theme still takes its publisher "B".
    const VTheme two("T", json::parse(R"({"_meta": {"_publisher": "A", "publisher": "B"}})"), "");
    EXPECT_EQ(two.publisher(), "B");
    EXPECT_EQ(describe_style(&two), "{_meta{_publisher='A';publisher='B';null};null}");
    const VTheme saved("T", json::parse(R"({"_meta": {"publisher": "B", "uuid": ""}})"), "");
    EXPECT_EQ(saved.publisher(), "B");
    // Exactly publisher and uuid as texts is the written metadata, so no "_meta" child is made.
    EXPECT_EQ(describe_style(&saved), "{null}");
}

// Saved, then read from what it saved, the theme is the same, and saves the same.
void expect_loads_back(const VTheme& theme) {
    // Goes through the JSON in memory rather than a file. Its single member is keyed by the
    // theme's name.
    const json saved = theme.to_json_object();
    ASSERT_EQ(saved.size(), 1u);
    const VTheme again(saved.begin().key(), saved.begin().value(), "theme.json");
    EXPECT_EQ(describe_style(&again), describe_style(&theme));
    // The second writing equals the first, so writing is stable after one round trip.
    EXPECT_EQ(again.to_json_object(), saved);
    EXPECT_EQ(again.publisher(), theme.publisher());
    EXPECT_EQ(again.uuid(), theme.uuid());
}

TEST(ThemeRoundTrip, VariedThemesLoadBackTheSame) {
    // "{}" and a plain style are hand-written. The second text adds the written "_meta", so it
    // reads in the written shape. The rest place members such as "attributes", "children",
    // "value", "link" and "states" where only a hand-written reading keeps them apart.
    const std::vector<std::string> definitions = {
        "{}",
        R"({"~editor": {"grid": 8}, "_meta": {"publisher": "", "uuid": ""}})",
        R"({"a": 1.5, "b": false, "c": "#fff", "d": ["x"], "e": null, "f": "L:Theme/a"})",
        // Links with their own values, beside states that have theirs.
        R"({"x": {"link_relative": "../accent", "->": "#000000"},
            "y": {"link": "Theme/Primary", "->": 2, ":hover": {"link": "A/b", "->": true}},
            "z": {"->": ["s"], ":on": {":off": "#1", "?in": null}, ":up": "L:A/c"}})",
        // Child styles at depth, empty ones, extensions below, and children named as
        // the members of the written shape.
        R"({"Panel": {"Button": {"color": "#123456", "~k": [1]}, "Empty": {}},
            "attributes": {"children": {"value": 1}}, "A/B/c": 2})",
        // A "_meta" child beside the theme's metadata.
        R"({"_meta": {"_publisher": "A", "publisher": "B", "uuid": "u"}})",
        // Attributes named as the members of an attribute's written object.
        R"({"value": "v", "link": "l", "states": {":s": 1}, "link_relative": 0})",
    };
    for (const auto& definition : definitions) {
        SCOPED_TRACE(definition);
        expect_loads_back(VTheme("T", json::parse(definition), "theme.json"));
    }
    // Values and names no definition gives: an empty list, texts that read as a link
    // or a base, attributes named as members of a style.
    VTheme made("Made", "P");
    // An empty list and "L:not-a-link" can come from no definition, since the reader would take
    // that text as a link. Making them in code checks that the writer keeps them apart.
    Vantle::create_child<VAttribute>(&made, "EmptyList",
                                     VAttributeValue(std::vector<std::string>{}));
    Vantle::create_child<VAttribute>(&made, "Marker", "L:not-a-link");
    Vantle::create_child<VAttribute>(&made, "Base", "S:base.json/Frame");
    Vantle::create_child<VAttribute>(&made, "~tilde", "#1");
    Vantle::create_child<VAttribute>(&made, "_meta", "#2");
    // A child style and an attribute both named "_meta", with a child attribute named "->", the
    // marker of an own value.
    auto* child = Vantle::create_child<VStyle>(&made, "_meta");
    Vantle::create_child<VAttribute>(child, "->", "#3");
    expect_loads_back(made);
}

// The case of a theme file: the own value of a relative link that finds nothing is
// what the attribute gives, before a save and after loading it again.
TEST(ThemeRoundTrip, LinkKeepsItsOwnValueThroughASave) {
    TempDir temp;
    const fs::path themes = temp.path() / "themes";
    temp.write("themes/g/theme.json",
               R"({"G": {"_meta": {"publisher": "Gen"}, "x": {"link_relative": "../accent",
                   "->": "#000000"}}})");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Vantle::VController controller;
        controller.load_themes(themes);
        VTheme* theme = controller.theme("G (Gen)");
        ASSERT_NE(theme, nullptr);
        VAttribute* x = theme->find_attribute("x");
        ASSERT_NE(x, nullptr);
        // ../accent finds nothing, so the attribute gives its own value "#000000" on both passes.
        EXPECT_EQ(vantle_test::describe(x->value()), "'#000000'");
        ASSERT_NE(x->link(), nullptr);
        EXPECT_EQ(x->link()->relative_path(), "../accent");
        theme->save();
    }
}

// Themes made at random from the definition grammar, each saved and read back.
class RandomDefinition {
public:
    explicit RandomDefinition(unsigned seed) : random(seed) {}

    json theme() {
        // The theme itself is a style at depth 0. Half the time written-shape metadata is added,
        // and a third of those get a "_publisher" that makes it hand-written.
        json definition = style(0);
        if (chance(2)) {
            json meta = {{"publisher", pick({"", "P"})}, {"uuid", pick({"", "u-1"})}};
            if (chance(3)) {
                meta["_publisher"] = "A";
            }
            definition["_meta"] = meta;
        }
        return definition;
    }

private:
    json style(int depth) {
        json definition = json::object();
        const int members = below(5);
        for (int i = 0; i < members; ++i) {
            // Names include the written shape's members and "_meta", so definitions often resemble
            // that shape without being it.
            const std::string name = pick(
                {"a", "b", "Panel", "attributes", "children", "value", "states", "link", "_meta"});
            // Child styles and names with slashes (cases 3 and 4) are drawn only below depth 3,
            // which bounds how deep the styles nest.
            switch (below(depth < 3 ? 5 : 3)) {
                case 0:
                    definition[name] = value();
                    break;
                case 1:
                    definition[name] = attribute(0);
                    break;
                case 2:
                    // The "~" prefix makes the member an extension rather than an attribute or a
                    // style.
                    definition["~" + name] = json{{"k", below(9)}};
                    break;
                case 3:
                    definition[name] = style(depth + 1);
                    break;
                default:
                    definition[name + "/" + pick({"a", "B"}) + "/c"] = value();
                    break;
            }
        }
        return definition;
    }

    // An object of a link, a value ("->") and states, some of them at least.
    json attribute(int depth) {
        json definition = json::object();
        if (chance(2)) {
            definition[pick({"link", "link_relative"})] = pick({"A/b", "../c", "Theme/Primary"});
        }
        if (chance(2)) {
            definition["->"] = value();
        }
        // States are drawn only at depths 0 and 1, at most two of them. One is always added when
        // the object has no link and no value, so an attribute object is never empty.
        const int states = below(depth < 2 ? 3 : 1) + (definition.empty() ? 1 : 0);
        for (int i = 0; i < states; ++i) {
            const std::string name = std::string(chance(2) ? ":" : "?") + pick({"hover", "on"});
            // Names start with ":" or "?", the two state prefixes that rich_theme uses.
            definition[name] = chance(3) ? attribute(depth + 1) : value();
        }
        return definition;
    }

    json value() {
        switch (below(6)) {
            case 0:
                // Multiples of 1/8 are exact in a double, so the number's text reads back
                // unchanged.
                return below(1000) / 8.0;
            case 1:
                return chance(2);
            case 2:
                return pick({"#000000", "L:Theme/Primary", "", "Gr\u00fcn"});
            case 3:
                // Always a list of two stops, the first of them drawn.
                return json{pick({"0:#000", "1:#fff"}), "2:#888"};
            case 4:
                return nullptr;
            default:
                return json::array();
        }
    }

    // A uniform draw from 0 to bound - 1; chance(n) is true one time in n.
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }
    bool chance(int one_in) { return below(one_in) == 0; }
    std::string pick(std::initializer_list<const char*> texts) {
        // Picks one element of the list at a uniform index.
        return *(texts.begin() + below(static_cast<int>(texts.size())));
    }

    std::mt19937 random;
};

TEST(ThemeRoundTrip, GeneratedThemesLoadBackTheSame) {
    // A fixed seed, so a failing definition comes back on each run, and its dump is shown by the
    // trace.
    RandomDefinition generate(20261216);
    for (int i = 0; i < 500; ++i) {
        const json definition = generate.theme();
        SCOPED_TRACE(definition.dump());
        expect_loads_back(VTheme("T", definition, "theme.json"));
    }
}

// ---- meta.json ----

TEST(ThemeMeta, WritesLineagePublisherAndUuid) {
    struct Case {
        std::string label;
        std::string definition;
        std::vector<std::string> lineage;
        std::string expected;
    };
    // Duplicate and empty lineage entries are written in order as given. Keys come out sorted:
    // lineage, publisher, uuid.
    const std::vector<Case> cases = {
        {"full",
         R"({"_meta": {"publisher": "P", "uuid": "U"}})",
         {"a", "", "a"},
         "{\n"
         "    \"lineage\": [\n"
         "        \"a\",\n"
         "        \"\",\n"
         "        \"a\"\n"
         "    ],\n"
         "    \"publisher\": \"P\",\n"
         "    \"uuid\": \"U\"\n"
         "}"},
        // An empty publisher is left out, an empty uuid is not.
        {"empty", "{}", {}, "{\n    \"lineage\": [],\n    \"uuid\": \"\"\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        VTheme theme("Dark", json::parse(c.definition), temp.path() / "theme.json");
        for (const auto& text : c.lineage) {
            theme.append_to_lineage(text);
        }
        theme.save_meta_file();
        EXPECT_EQ(from_text_mode(read_file(temp.path() / "meta.json")), c.expected);
        // save_meta_file writes only meta.json, beside the theme file, and leaves no temporary
        // file.
        EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"meta.json"});
    }
}

TEST(ThemeMeta, FileThatCannotBeWrittenIsReported) {
    TempDir temp;
    const fs::path blocked = temp.path() / "Blocked";
    fs::create_directories(blocked / "meta.json");
    // The directory is missing, empty, or blocked by a directory named meta.json. Unlike save(),
    // each is only reported on std::cerr and nothing throws.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"missing directory", temp.path() / "Dark"},
        {"empty directory", fs::path()},
        {"meta.json is a directory", blocked},
    };
    // Without a directory nothing may land in the current one either.
    const CurrentDir inside(temp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        VTheme theme("Dark", "P");
        theme.set_dir(c.second);
        const CaptureStream err(std::cerr);
        theme.save_meta_file();
        EXPECT_EQ(err.text(), "Could not create theme 'meta.json' file\n");
        // No directory was created, the missing one included, and nothing landed in the current
        // directory.
        EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"Blocked"});
        EXPECT_EQ(entries_of(blocked), std::vector<std::string>{"meta.json"});
        EXPECT_TRUE(fs::is_directory(blocked / "meta.json"));
    }
}

TEST(ThemeMeta, ReplacesEarlierFileAndKeepsItWhenRefused) {
    TempDir temp;
    VTheme theme("Dark", json::parse(R"({"_meta": {"uuid": "U"}})"), temp.path() / "theme.json");
    // 200 characters, longer than the new text, so replacing it must not leave a tail.
    write_file(temp.path() / "meta.json", std::string(200, 'x'));
    theme.save_meta_file();
    const std::string written = read_file(temp.path() / "meta.json");
    EXPECT_EQ(from_text_mode(written), "{\n    \"lineage\": [],\n    \"uuid\": \"U\"\n}");

    // A bad lineage entry or publisher makes dump throw json::type_error before anything is
    // replaced.
    for (const char* spoiled : {"lineage", "publisher"}) {
        SCOPED_TRACE(spoiled);
        VTheme bad("Dark", json::parse(R"({"_meta": {"uuid": "U"}})"), temp.path() / "theme.json");
        if (std::string(spoiled) == "lineage") {
            bad.append_to_lineage("\xff");
        } else {
            bad.set_publisher("\xff");
        }
        EXPECT_THROW(bad.save_meta_file(), json::type_error);
        // The refused save leaves the earlier meta.json byte for byte, with no temporary file
        // beside it.
        EXPECT_EQ(read_file(temp.path() / "meta.json"), written);
        EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"meta.json"});
    }
}

}  // namespace
