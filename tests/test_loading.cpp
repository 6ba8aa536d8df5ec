// Loading themes and user styles from their directories, and a theme from text.
#include <Vantle/vantle>

#include <gtest/gtest.h>

#include <unistd.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_capture.h"
#include "support_files.h"
#include "support_model.h"
#include "support_text.h"

namespace {

using Vantle::VController;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::CaptureStream;
using vantle_test::keys_of;
using vantle_test::LogCapture;
using vantle_test::parse_error_of;
using vantle_test::quoted;
using vantle_test::TempDir;
using vantle_test::value_at;

using Names = std::vector<std::string>;

// Every test builds its own controller; destruction log lines go to `log`.
class Loading : public ::testing::Test {
protected:
    // Tests call log.clear() before the call they check, so lines() then holds only the
    // destruction lines that call produced.
    LogCapture log;
};

// ---- themes from directories ----

TEST_F(Loading, MissingThemesDirectoryIsSilent) {
    TempDir dir;
    VController controller;
    int announced = 0;
    controller.on_theme_added([&](VTheme*) { ++announced; });
    CaptureStream err(std::cerr);
    // A themes directory that does not exist must neither throw nor print, whereas
    // load_user_styles throws filesystem_error for the same input.
    EXPECT_NO_THROW(controller.load_themes(dir.path() / "missing"));
    EXPECT_TRUE(controller.themes().empty());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(Loading, EachThemeDirectoryIsAnnouncedBeforeItIsStored) {
    TempDir dir;
    dir.write("dark/theme.json",
              R"({"Dark": {"_meta": {"publisher": "P"}, "Primary": "#111111"}})");
    dir.write("light/theme.json", R"({"Light": {"Primary": "#eeeeee"}})");
    // notes.json sits beside light/theme.json, so only the theme.json in that folder counts and no
    // "Notes" theme may appear.
    dir.write("light/notes.json", R"({"Notes": {}})");
    // None of these is a theme directory's own theme.json.
    dir.write("theme.json", R"({"Direct": {}})");
    dir.write("stray.json", R"({"Stray": {}})");
    dir.write("deep/x.json/theme.json", R"({"Deep": {}})");
    dir.write("deep/inner/theme.json", R"({"Inner": {}})");

    VController controller;
    Names announced;
    controller.on_theme_added([&](VTheme* theme) {
        announced.push_back(theme->object_name());
        // The theme must not yet be findable by its display id while it is being announced. This
        // is how the test shows that the callback runs before the theme is stored.
        EXPECT_EQ(controller.theme(theme->display_id()), nullptr) << theme->display_id();
    });
    CaptureStream err(std::cerr);
    controller.load_themes(dir.path());

    // The directory listing has no fixed order, so the announced names are sorted before they are
    // compared.
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced, (Names{"Dark", "Light"}));
    // Stored keys are display ids: Dark has publisher P in _meta and is kept as "Dark (P)", while
    // Light has no _meta and keeps its bare name. Announced names are object names, so they stay
    // "Dark" and "Light".
    EXPECT_EQ(keys_of(controller.themes()), (Names{"Dark (P)", "Light"}));
    VTheme* dark = controller.theme("Dark (P)");
    ASSERT_NE(dark, nullptr);
    // The theme remembers its own folder and the bare file name rather than the full file path.
    EXPECT_EQ(dark->directory(), dir.path() / "dark");
    EXPECT_EQ(dark->file_name(), "theme.json");
    EXPECT_EQ(value_at(dark, "Primary"), "'#111111'");
    EXPECT_EQ(err.text(), "");
}

struct EntryCase {
    std::string text;  // the content of theme.json and of style.json
    Names names;       // the names the entry gives
};

// The first entry of whatever value the file holds names the theme or style.
const std::vector<EntryCase> entry_cases = {
    {R"({"Zeta": {"v": "z"}, "Alpha": {"v": "a"}})", {"Alpha"}},
    {"{}", {}},
    {"[]", {}},
    {"null", {}},
    {R"([{"v": "x"}, {"v": "y"}])", {"0"}},
    {"5", {""}},
};

// The same entry_cases drive the style test below. nlohmann::json keeps object keys sorted, so
// Alpha comes before Zeta and wins. An array's first entry is named by its index "0", a bare
// number gives an unnamed entry "", and an empty object, an empty array or null give nothing.
TEST_F(Loading, ThemeIsTheFirstEntryOfTheFile) {
    for (const auto& c : entry_cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        dir.write("one/theme.json", c.text);
        dir.make_dir("without");
        // "without" has no theme.json, and other/ holds only a differently named file, so every
        // stored key comes from one/theme.json.
        dir.write("other/other.json", R"({"Other": {}})");

        VController controller;
        CaptureStream err(std::cerr);
        controller.load_themes(dir.path());

        EXPECT_EQ(keys_of(controller.themes()), c.names);
        EXPECT_EQ(err.text(), "");
    }
}

TEST_F(Loading, ThemeThatIsNotJsonIsReportedByItsDirectory) {
    TempDir dir;
    const std::string broken = R"({"Bad": {"v": "x"})";
    const auto bad = dir.make_dir(vantle_test::awkward_name("bad"));
    dir.write(vantle_test::awkward_name("bad") + "/theme.json", broken);
    dir.write("good/theme.json", R"({"Good": {}})");

    VController controller;
    CaptureStream err(std::cerr);
    controller.load_themes(dir.path());

    // The message names the theme's directory, not its file. The expected parse error is taken
    // from the text with whitespace removed, which matches what the loader parses.
    EXPECT_EQ(err.text(), "Failed to parse theme " + quoted(bad.string()) + ": " +
                              parse_error_of(Vantle::remove_whitespace(broken)) + "\n");
    EXPECT_EQ(keys_of(controller.themes()), (Names{"Good"}));
}

// A number beyond the range of a double is refused while parsing, like a syntax
// error: that theme or style is skipped with its line, and every other one loads.
TEST_F(Loading, NumberOutOfRangeSkipsOnlyItsThemeOrStyle) {
    const std::string huge = R"({"Huge": {"v": 1e999}})";
    const std::string refusal = parse_error_of(huge);
    // This guards the premise: if the JSON library ever accepted 1e999, the rest of the test would
    // prove nothing.
    ASSERT_NE(refusal.find("out_of_range.406"), std::string::npos) << refusal;
    TempDir themes;
    themes.write("a/theme.json", R"({"A": {}})");
    const auto huge_theme = themes.write("h/theme.json", huge);
    themes.write("z/theme.json", R"({"Z": {}})");
    TempDir styles;
    styles.write("a/style.json", R"({"A": {}})");
    const auto huge_style = styles.write("h/style.json", huge);
    styles.write("z/style.json", R"({"Z": {}})");

    VController controller;
    {
        CaptureStream err(std::cerr);
        EXPECT_NO_THROW(controller.load_themes(themes.path()));
        // For a theme the message quotes the folder, the parent of the file.
        EXPECT_EQ(err.text(), "Failed to parse theme " + quoted(huge_theme.parent_path().string()) +
                                  ": " + refusal + "\n");
    }
    {
        CaptureStream err(std::cerr);
        EXPECT_NO_THROW(controller.load_user_styles(styles.path()));
        // For a custom style the message quotes the style.json file itself.
        EXPECT_EQ(err.text(), "Failed to parse custom style " + quoted(huge_style.string()) + ": " +
                                  refusal + "\n");
    }
    // The huge entry sits between A and Z, and both neighbours still load.
    EXPECT_EQ(keys_of(controller.themes()), (Names{"A", "Z"}));
    EXPECT_EQ(keys_of(controller.styles()), (Names{"A", "Z"}));
}

TEST_F(Loading, UnreadableThemeFileGivesReadLineThenParseLine) {
    TempDir dir;
    const auto file = dir.write("locked/theme.json", R"({"Locked": {}})");
    const vantle_test::LockedFile locked_file(file);
    // LockedFile reports a reason when it could not make the file unreadable; the test is then
    // skipped instead of failing.
    if (!locked_file.why_unlocked().empty()) {
        GTEST_SKIP() << locked_file.why_unlocked();
    }

    VController controller;
    CaptureStream err(std::cerr);
    controller.load_themes(dir.path());

    // A failed read gives two lines: one from load_json_file, then a parse error for empty text.
    // The unreadable file is treated as empty content, which then fails to parse.
    EXPECT_EQ(err.text(), "Vantle::load_json_file: Could not read file: " + file.string() + "\n" +
                              "Failed to parse theme " + quoted((dir.path() / "locked").string()) +
                              ": " + parse_error_of("") + "\n");
    EXPECT_TRUE(controller.themes().empty());
}

TEST_F(Loading, ErrorWhileBuildingAThemeReachesTheCaller) {
    TempDir kept;
    kept.write("keep/theme.json", R"({"Keep": {}})");
    VController controller;
    controller.load_themes(kept.path());

    {
        TempDir dir;
        dir.write("bad/theme.json", R"({"Bad": {"_meta": {"uuid": 5}}})");
        // Errors raised while building a theme from JSON that did parse are not caught. A uuid
        // that is a number instead of a string gives a type_error from the JSON library.
        EXPECT_THROW(controller.load_themes(dir.path()), nlohmann::json::type_error);
    }
    {
        TempDir dir;
        dir.write("bad/theme.json", R"({"Bad": "S"})");
        // A theme whose value is the plain string "S" gives std::out_of_range, which reaches the
        // caller unchanged.
        EXPECT_THROW(controller.load_themes(dir.path()), std::out_of_range);
    }
    // Keep, loaded before both failing calls, is still there, and neither Bad was stored.
    EXPECT_EQ(keys_of(controller.themes()), (Names{"Keep"}));
}

// ---- user styles ----

TEST_F(Loading, MissingUserStylesDirectoryRaisesFileSystemError) {
    TempDir dir;
    VController controller;
    // Unlike load_themes, a missing styles directory is not silent.
    EXPECT_THROW(controller.load_user_styles(dir.path() / "missing"),
                 std::filesystem::filesystem_error);
}

TEST_F(Loading, UserStyleIsTheFirstEntryOfItsStyleFile) {
    for (const auto& c : entry_cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        dir.write("folder/style.json", c.text);
        dir.make_dir("without");
        dir.write("nested/deeper/style.json", R"({"Deeper": {}})");
        // nested/deeper is two levels down and root/style.json is not inside a subfolder, so
        // neither is picked up. Only folder/style.json supplies the expected names.
        dir.write("style.json", R"({"Direct": {}})");

        VController controller;
        CaptureStream err(std::cerr);
        controller.load_user_styles(dir.path());

        EXPECT_EQ(keys_of(controller.styles()), c.names);
        EXPECT_EQ(err.text(), "");
    }
}

// A "style.json" that is no regular file is skipped like a missing one: a FIFO
// would block, a link to /dev/zero would read until memory runs out, and a
// directory would throw. A symlink to a regular file is a style file.
TEST_F(Loading, UserStyleThatIsNoRegularFileIsSkipped) {
    TempDir dir;
    // A directory named style.json must be skipped, not opened.
    dir.make_dir("directory/style.json");
    dir.write("good/style.json", R"({"Good": {}})");
#if defined(_WIN32)
    std::cout << "FIFOs and device links are POSIX only: only the directory is tried\n";
    const Names expected = {"Good"};
#else
    dir.make_dir("fifo");
    // mkfifo returns nonzero and sets errno on failure; strerror turns errno into readable text
    // for the assertion message.
    ASSERT_EQ(mkfifo((dir.path() / "fifo" / "style.json").c_str(), 0644), 0)
        << std::strerror(errno);
    dir.make_dir("zero");
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero" / "style.json");
    const auto target = dir.write("linked.json", R"({"Linked": {}})");
    dir.make_dir("link");
    std::filesystem::create_symlink(target, dir.path() / "link" / "style.json");
    // "Linked" comes from the entry in the link's target, so a symlink to a regular file loads
    // like the file itself.
    const Names expected = {"Good", "Linked"};
#endif
    VController controller;
    CaptureStream err(std::cerr);
    EXPECT_NO_THROW(controller.load_user_styles(dir.path()));
    EXPECT_EQ(keys_of(controller.styles()), expected);
    EXPECT_EQ(err.text(), "");
}

TEST_F(Loading, UserStyleIsReadButNotResolved) {
    TempDir dir;
    dir.write("folder/style.json",
              R"({"Mine": {"->": "S:base.json/Frame", "Button": {"v": "1"}}})");
    VController controller;
    // Frame is added under the root style so that the base reference could resolve. The test then
    // checks that loading leaves it unresolved anyway.
    controller.root_style()->add_child(std::make_unique<VStyle>("Frame"));
    controller.load_user_styles(dir.path());

    VStyle* mine = controller.styles().at("Mine").get();
    EXPECT_EQ(mine->file_name(), "style.json");
    // The "->" base stays pending, but the children are still built, as the Button check shows.
    EXPECT_TRUE(mine->has_unresolved_base());
    EXPECT_EQ(value_at(mine->children().at("Button"), "v"), "'1'");
}

TEST_F(Loading, LaterUserStyleOfTheSameNameStays) {
    TempDir dir;
    dir.write("one/style.json", R"({"Same": {"v": "one"}})");
    dir.write("two/style.json", R"({"Same": {"v": "two"}})");
    // Nothing sorts the directory: the last one the listing yields is loaded last.
    std::string last;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // The last filename the iteration yields, either "one" or "two", is also the value written
        // into that folder's file.
        last = entry.path().filename().string();
    }

    VController controller;
    controller.load_user_styles(dir.path());
    EXPECT_EQ(keys_of(controller.styles()), (Names{"Same"}));
    // The style from the last folder listed replaces the earlier one under the same key.
    EXPECT_EQ(value_at(controller.styles().at("Same").get(), "v"), "'" + last + "'");
}

TEST_F(Loading, UserStyleThatIsNotJsonIsReportedByItsFile) {
    TempDir dir;
    const std::string broken = R"({"Bad": )";
    const auto bad = dir.write(vantle_test::awkward_name("bad") + "/style.json", broken);
    dir.write("good/style.json", R"({"Good": {}})");

    VController controller;
    CaptureStream err(std::cerr);
    controller.load_user_styles(dir.path());

    // The message quotes the file path here, unlike the folder path used for themes.
    EXPECT_EQ(err.text(), "Failed to parse custom style " + quoted(bad.string()) + ": " +
                              parse_error_of(Vantle::remove_whitespace(broken)) + "\n");
    EXPECT_EQ(keys_of(controller.styles()), (Names{"Good"}));
}

TEST_F(Loading, UnreadableStyleFileGivesReadLineThenParseLine) {
    TempDir dir;
    const auto file = dir.write("locked/style.json", R"({"Locked": {}})");
    const vantle_test::LockedFile locked_file(file);
    if (!locked_file.why_unlocked().empty()) {
        GTEST_SKIP() << locked_file.why_unlocked();
    }

    VController controller;
    CaptureStream err(std::cerr);
    controller.load_user_styles(dir.path());

    EXPECT_EQ(err.text(), "Vantle::load_json_file: Could not read file: " + file.string() + "\n" +
                              "Failed to parse custom style " + quoted(file.string()) + ": " +
                              parse_error_of("") + "\n");
    EXPECT_TRUE(controller.styles().empty());
}

TEST_F(Loading, ErrorWhileBuildingAUserStyleReachesTheCaller) {
    TempDir kept;
    kept.write("keep/style.json", R"({"Keep": {"v": "1"}})");
    VController controller;
    controller.load_user_styles(kept.path());

    {
        TempDir dir;
        dir.write("bad/style.json", R"({"Bad": {"->": 5}})");
        // A number where the "->" base reference is expected gives a JSON type_error that escapes
        // the call.
        EXPECT_THROW(controller.load_user_styles(dir.path()), nlohmann::json::type_error);
    }
    {
        TempDir dir;
        dir.write("bad/style.json", R"({"Bad": {"x": {"": 1, "->": 2}}})");
        // An out_of_range error raised inside a child style also escapes the call.
        EXPECT_THROW(controller.load_user_styles(dir.path()), std::out_of_range);
    }
    EXPECT_EQ(keys_of(controller.styles()), (Names{"Keep"}));
    // Keep's value is unchanged, so neither failed load replaced or modified it.
    EXPECT_EQ(value_at(controller.styles().at("Keep").get(), "v"), "'1'");
}

// ---- a theme from text ----

TEST_F(Loading, ThemeTextWithoutEntryOrNotJsonGivesNullSilently) {
    VController controller;
    // Each text either fails to parse or has no entry to build. Each must return null and print
    // nothing.
    for (const std::string text : {"", "{", "{}", "[]", "null", R"({"T": })"}) {
        SCOPED_TRACE(text);
        CaptureStream err(std::cerr);
        CaptureStream out(std::cout);
        // The log is cleared for each case, so an empty log shows that no object was constructed
        // and destroyed for that text.
        log.clear();
        EXPECT_EQ(controller.load_theme(text), nullptr);
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(Loading, ThemeTextThatFailsToBuildLeavesOnlyTheDestroyedParts) {
    struct Case {
        std::string text;
        Names lines;
    };
    // Each case lists the destruction lines, in order, left behind by a theme that fails partway
    // through being built.
    const std::vector<Case> cases = {
        // Too short to split: the theme's still unnamed style part goes.
        {R"({"T": "S"})", {"~VObject(): Name: "}},
        // The failing child first, then the theme with what it had made so far.
        {R"({"T": {"a": "1", "b": "S:base.json"}})",
         {"~VObject(): Name: ", "~VObject(): Name: ", "~VObject(): Name: a"}},
    };
    VController controller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureStream err(std::cerr);
        log.clear();
        // Partial objects are destroyed and nothing reaches cerr; the failure shows only as the
        // null result.
        EXPECT_EQ(controller.load_theme(c.text), nullptr);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_EQ(err.text(), "");
    }
}

// load_theme builds a theme from text and returns it, but does not store it in the controller or
// announce it.
TEST_F(Loading, ThemeFromTextIsHandedOverOnly) {
    VController controller;
    int announced = 0;
    controller.on_theme_added([&](VTheme*) { ++announced; });
    CaptureStream err(std::cerr);

    const auto theme = controller.load_theme(
        R"({"Night": {"_meta": {"publisher": "P", "uuid": "u-1"}, "Primary": "#010101"}})");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->object_name(), "Night");
    EXPECT_EQ(theme->display_id(), "Night (P)");
    EXPECT_EQ(theme->uuid(), "u-1");
    // A theme built from text has no directory, so it gets an empty path.
    EXPECT_EQ(theme->directory(), std::filesystem::path());
    EXPECT_EQ(value_at(theme.get(), "Primary"), "'#010101'");
    // The controller's themes stay empty and no callback fires, since the returned pointer is the
    // only owner.
    EXPECT_TRUE(controller.themes().empty());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(Loading, WhiteSpaceIsDroppedFromFilesButNotFromThemeText) {
    // Spaces between the digits split the number for the JSON library only when
    // they are kept.
    const std::string text = R"({"Spaced": {"v": 1 2, "w": tr ue}})";
    TempDir dir;
    dir.write("spaced/theme.json", text);
    VController controller;
    controller.load_themes(dir.path());

    VTheme* from_file = controller.theme("Spaced");
    ASSERT_NE(from_file, nullptr);
    // Loading from a file strips whitespace first, so "1 2" becomes the number 12 and "tr ue"
    // becomes true.
    EXPECT_EQ(value_at(from_file, "v"), "12");
    EXPECT_EQ(value_at(from_file, "w"), "true");
    // The text path keeps the spaces, so the same content fails to parse and gives null.
    EXPECT_EQ(controller.load_theme(text), nullptr);
}

}  // namespace
