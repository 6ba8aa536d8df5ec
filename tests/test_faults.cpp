// The file system failing under the library and blobforge: directories that
// cannot be written or read, a file system that is full, directories that
// vanish. Whatever fails, earlier files stay whole, no temporary file is left
// behind, the report is the one fixed line, and what was loaded stays loaded.
#include <gtest/gtest.h>

#include <Vantle/vantle>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support_capture.h"
#include "support_faults.h"
#include "support_files.h"
#include "support_model.h"
#include "support_process.h"
#include "support_text.h"

namespace {

namespace fs = std::filesystem;
using Vantle::VAttribute;
using Vantle::VAttributeValue;
using Vantle::VController;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::CaptureStream;
using vantle_test::entries_of;
using vantle_test::Mismatches;
using vantle_test::reachable;
using vantle_test::read_file;
using vantle_test::SmallFileSystem;
using vantle_test::TempDir;
using vantle_test::Verdict;
using vantle_test::write_readable;

using Names = std::vector<std::string>;

// Expected stderr when save() of a theme built from a theme.json path fails; the file name after
// the colon comes from that path.
const std::string theme_line_from_file = "Could not write theme file: theme.json\n";
// The same failure for a theme made in code with a name and "P" leaves the text after the colon
// empty, as the second read-only case expects.
const std::string theme_line_in_code = "Could not write theme file: \n";
// save_meta_file() reports this one line whichever constructor built the theme; the read-only
// cases expect it for themes made both ways.
const std::string meta_line = "Could not create theme 'meta.json' file\n";

// Objects destroyed by the tests log a line each; they are kept off the output.
class QuietLog : public ::testing::Test {
protected:
    // A no-op log function swallows every log line while the fixture lives, so the destructor
    // lines of themes and styles never reach the test output.
    QuietLog() {
        Vantle::set_log_function([](const std::string&) {});
    }
    // Passing nullptr when the fixture ends means the silencing lasts only for this one test's
    // lifetime.
    ~QuietLog() override { Vantle::set_log_function(nullptr); }
};

using ThemeFaults = QuietLog;

// Byte-for-byte equality, reported by sizes and the first difference instead of
// texts of many KiB.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    // Equal texts return at once; only a mismatch pays for the scan and the report below.
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    // Counts the common prefix, bounded by the shorter text: "abc" against "abd" stops at 2, and
    // "ab" against "abc" also stops at 2 because actual has run out.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    // substr(at, 40) clips to what remains, so a text that ended at the difference shows as empty
    // brackets. The sizes still tell a shortened file from a changed one.
    return ::testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size() << ", first difference at "
           << at << ": [" << actual.substr(at, 40) << "] instead of [" << expected.substr(at, 40)
           << "]";
}

// ---- themes ----

// Attributes with long texts, so the theme's text outgrows a nearly full disk.
void add_many_attributes(VTheme& theme) {
    // 200 values of 100 letters each, cycling a to z through i % 26, add 20,000 characters. That
    // outgrows what is left on the filled disk and stays above the 16 KiB the refill check
    // expects.
    for (int i = 0; i < 200; ++i) {
        Vantle::create_child<VAttribute>(
            &theme, "Colour" + std::to_string(i),
            VAttributeValue(std::string(100, static_cast<char>('a' + i % 26))));
    }
}

// Grows the lineage, and so meta.json, by 200 entries such as "0" followed by 100 'l'. Each entry
// differs by its leading number, and the new text differs from any earlier file.
void add_long_lineage(VTheme& theme) {
    for (int i = 0; i < 200; ++i) {
        theme.append_to_lineage(std::to_string(i) + std::string(100, 'l'));
    }
}

// Builds the exact bytes a successful save() is expected to write: the theme's JSON object dumped
// with an indent of four. The full-disk test compares theme.json against this whole.
std::string theme_text(const VTheme& theme) {
    return theme.to_json_object().dump(4);
}

// A directory that can be read and searched but not written must refuse every save, whether the
// theme was read from its file or made in code, and whether save() or save_meta_file() is called.
TEST_F(ThemeFaults, ReadOnlyThemeDirectoryKeepsTheEarlierFiles) {
    TempDir temp;
    const fs::path dir = temp.path() / "Dark";
    // Earlier contents that differ from anything the library writes, so any change to either file
    // shows in the comparisons below.
    const std::string earlier_theme = "{\n    \"Dark\": {\n        \"_meta\": {}\n    }\n}";
    const std::string earlier_meta = "{\n    \"lineage\": [\"old\"]\n}";
    write_readable(dir / "theme.json", earlier_theme);
    write_readable(dir / "meta.json", earlier_meta);
    // Mode 0555 grants read and search to all and write to none, so no new file can be created in
    // the directory and no entry can be replaced.
    fs::permissions(dir, fs::perms(0555));

    // The checks run inside this lambda and return a Verdict. Mismatches gathers every failed
    // expectation instead of stopping at the first, so all three cases report.
    VANTLE_EXPECT_UNPRIVILEGED([&] {
        // Whoever runs the lambda must still reach the directory; otherwise the case is reported
        // as skipped rather than failed.
        if (!reachable(dir, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        struct Case {
            std::string label;
            bool from_file;  // a theme read from its directory, or one made in code
            bool meta;       // save_meta_file() rather than save()
            std::string line;
        };
        const std::vector<Case> cases = {
            {"save, theme read from its file", true, false, theme_line_from_file},
            {"save, theme made in code", false, false, theme_line_in_code},
            {"save_meta_file", true, true, meta_line},
        };
        Mismatches check;
        for (const auto& c : cases) {
            // from_file picks the three-argument constructor, which ties the theme to
            // dir/theme.json; the other branch makes the theme in code with only a name and "P".
            auto theme = c.from_file ? std::make_unique<VTheme>("Dark", nlohmann::json::object(),
                                                                dir / "theme.json")
                                     : std::make_unique<VTheme>("Dark", "P");
            // set_dir is called in both branches, so both save into the same locked directory.
            theme->set_dir(dir);
            // The lineage grows before saving, so even a write that went through would change
            // meta.json and be caught below.
            add_long_lineage(*theme);
            // A fresh capture per case holds only that case's stderr, so each line is checked
            // against its own expectation.
            CaptureStream err(std::cerr);
            if (c.meta) {
                theme->save_meta_file();
            } else {
                theme->save();
            }
            check.expect_eq(c.label + ": stderr", err.text(), c.line);
            check.expect_eq(c.label + ": theme.json", read_file(dir / "theme.json"), earlier_theme);
            check.expect_eq(c.label + ": meta.json", read_file(dir / "meta.json"), earlier_meta);
            // Exactly the two earlier names must be present: a temporary file left beside them
            // after the refused write would show as a third entry.
            check.expect_eq(c.label + ": entries", entries_of(dir),
                            Names{"meta.json", "theme.json"});
        }
        return check.verdict();
    });
}

// A theme file the process may not write is left as it is, with the line, even
// where the directory would let it be replaced; a writable one beside it is
// replaced, so the refusal is the file's.
TEST_F(ThemeFaults, ReadOnlyThemeFilesAreLeftAsTheyAre) {
    TempDir temp;
    const fs::path locked = temp.path() / "Locked";
    const fs::path open = temp.path() / "Open";
    const std::string earlier = "earlier";
    // Both directories get mode 0777, so the directory never stands in the way of a replacement.
    // Only the file modes set next tell them apart.
    for (const fs::path& dir : {locked, open}) {
        write_readable(dir / "theme.json", earlier);
        write_readable(dir / "meta.json", earlier);
        fs::permissions(dir, fs::perms(0777));
    }
    // Locked files are read-only (0444) and the Open files read-write (0666), making each file's
    // own mode the only difference between the two directories.
    for (const char* name : {"theme.json", "meta.json"}) {
        fs::permissions(locked / name, fs::perms(0444));
        fs::permissions(open / name, fs::perms(0666));
    }

    VANTLE_EXPECT_UNPRIVILEGED([&] {
        // The locked directory must be readable, writable and searchable for the running user, or
        // the test is reported as skipped.
        if (!reachable(locked, R_OK | W_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        Mismatches check;
        for (const fs::path& dir : {locked, open}) {
            const bool may_write = dir == open;
            // One theme per directory, built from its theme.json path, saves first its theme file
            // and then its meta file.
            VTheme theme("Dark", nlohmann::json::object(), dir / "theme.json");
            for (const bool meta : {false, true}) {
                const std::string file = meta ? "meta.json" : "theme.json";
                const std::string label = dir.filename().string() + "/" + file;
                CaptureStream err(std::cerr);
                if (meta) {
                    theme.save_meta_file();
                } else {
                    theme.save();
                }
                const std::string line = meta ? meta_line : theme_line_from_file;
                // Open files are replaced silently, while each locked file yields its fixed line.
                check.expect_eq(label + ": stderr", err.text(), may_write ? "" : line);
                // The file still holds "earlier" exactly when it may not be written. For Locked,
                // true != false holds; for Open, a replaced file gives false != true, which also
                // holds.
                check.expect(label + ": " + (may_write ? "replaced" : "kept"),
                             (read_file(dir / file) == earlier) != may_write);
            }
            // Neither a replacement in Open nor a refusal in Locked may leave a third entry
            // behind.
            check.expect_eq(dir.filename().string() + ": entries", entries_of(dir),
                            Names{"meta.json", "theme.json"});
        }
        return check.verdict();
    });
    // The saves leave each mode as it was: the locked file is not made writable, and the replaced
    // file in Open still has 0666.
    EXPECT_EQ(fs::status(locked / "theme.json").permissions(), fs::perms(0444));
    EXPECT_EQ(fs::status(open / "theme.json").permissions(), fs::perms(0666));
}

// When the theme directory cannot be made or examined, save() raises
// std::filesystem::filesystem_error and prints nothing. save_meta_file() makes no such test and
// reports its fixed line instead.
TEST_F(ThemeFaults, ThemeDirectoryThatCannotBeTestedOrMadeThrows) {
    TempDir temp;
    // A theme directory still to be made in a parent nobody may write into, and
    // one that exists behind a parent nobody may search.
    const fs::path read_only = temp.path() / "read-only";
    fs::create_directory(read_only);
    const fs::path closed = temp.path() / "closed";
    const std::string earlier = "earlier";
    write_readable(closed / "Dark" / "theme.json", earlier);
    // read_only/Dark does not exist yet, and its parent's mode 0555 means it cannot be created.
    fs::permissions(read_only, fs::perms(0555));
    // With no permissions on closed, its Dark directory exists but cannot even be tested for
    // existence, because closed cannot be searched.
    fs::permissions(closed, fs::perms::none);

    VANTLE_EXPECT_UNPRIVILEGED([&] {
        if (!reachable(read_only, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        Mismatches check;
        // Both paths fail at the directory step, one when it is created and one when it is tested,
        // and both must end in the exception with nothing on stderr.
        for (const fs::path& dir : {read_only / "Dark", closed / "Dark"}) {
            VTheme theme("Dark", "P");
            theme.set_dir(dir);
            CaptureStream err(std::cerr);
            bool thrown = false;
            try {
                theme.save();
            } catch (const fs::filesystem_error&) {
                thrown = true;
            }
            check.expect(dir.string() + ": save() raises the file-system error", thrown);
            check.expect_eq(dir.string() + ": stderr of save()", err.text(), "");
        }
        // The failed creation leaves the read-only parent empty.
        check.expect_eq("nothing made in the read-only parent", entries_of(read_only), Names{});

        // meta.json is opened without any directory test: its failure is the line.
        VTheme theme("Dark", "P");
        // The meta file is opened directly inside the unsearchable directory, so the failure
        // surfaces only as the fixed line.
        theme.set_dir(closed / "Dark");
        CaptureStream err(std::cerr);
        theme.save_meta_file();
        check.expect_eq("stderr of save_meta_file()", err.text(), meta_line);
        return check.verdict();
    });
    // Search and read are given back to the parent so the test can read the earlier theme.json and
    // list the directory.
    fs::permissions(closed, fs::perms(0755));
    EXPECT_EQ(read_file(closed / "Dark" / "theme.json"), earlier);
    // The earlier theme.json is untouched, and no meta.json was created beside it.
    EXPECT_EQ(entries_of(closed / "Dark"), Names{"theme.json"});
}

// Each save runs three times on a tiny file system. The first fills a small file, the second fails
// with the disk full and must keep that file whole, and the third succeeds once space is freed.
TEST_F(ThemeFaults, FullFileSystemKeepsTheEarlierThemeFiles) {
    struct Case {
        std::string label;
        std::string file;
        std::function<void(VTheme&)> write;
        std::function<void(VTheme&)> enlarge;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"theme.json", "theme.json", [](VTheme& t) { t.save(); }, add_many_attributes,
         theme_line_from_file},
        {"meta.json", "meta.json", [](VTheme& t) { t.save_meta_file(); }, add_long_lineage,
         meta_line},
    };
    // Each case mounts its own file system, so the filler of one case never affects the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Room for the earlier file and the new one, but not once it is full.
        SmallFileSystem disk("64k");
        if (!disk.mounted()) {
            // GTEST_SKIP returns from the test body, so a missing mount skips the remaining case
            // too.
            GTEST_SKIP() << disk.why_not();
        }
        const fs::path dir = disk.path() / "Dark";
        fs::create_directory(dir);
        VTheme theme("Dark", nlohmann::json::object(), dir / "theme.json");
        // The first write, while the theme is still small, produces the file that the failed write
        // must preserve.
        c.write(theme);
        const std::string earlier = read_file(dir / c.file);
        // An empty earlier file would let a truncating write pass the comparison, so it must have
        // content.
        ASSERT_FALSE(earlier.empty());

        c.enlarge(theme);
        // fill_up takes the remaining free space into one filler file beside the theme directory,
        // so the enlarged text cannot fit.
        ASSERT_TRUE(vantle_test::fill_up(disk.path() / "filler"));
        {
            CaptureStream err(std::cerr);
            c.write(theme);
            EXPECT_EQ(err.text(), c.line);
        }
        EXPECT_TRUE(same_bytes(read_file(dir / c.file), earlier));
        // The filler lives in the mount's root, not in Dark, so Dark must still hold only its one
        // file, with no temporary copy left by the failed write.
        EXPECT_EQ(entries_of(dir), Names{c.file});

        // With room again the larger text lands whole, so the failure was the disk's.
        fs::remove(disk.path() / "filler");
        {
            CaptureStream err(std::cerr);
            c.write(theme);
            EXPECT_EQ(err.text(), "");
        }
        const std::string written = read_file(dir / c.file);
        // Above 16 KiB proves the enlarged text was written, not the small earlier one.
        EXPECT_GT(written.size(), 16u * 1024u);
        // theme.json is compared byte for byte with the JSON text of the theme, while meta.json is
        // compared only by the number of lineage entries the theme holds.
        if (c.file == "theme.json") {
            EXPECT_TRUE(same_bytes(written, theme_text(theme)));
        } else {
            EXPECT_EQ(nlohmann::json::parse(written)["lineage"].size(), theme.lineage().size());
        }
        EXPECT_EQ(entries_of(dir), Names{c.file});
    }
}

// ---- blobforge ----

class BlobforgeFaults : public QuietLog {
protected:
    // Each test needs the blobforge program beside the tests; without it the body is skipped
    // before any input is written.
    void SetUp() override {
        program = vantle_test::blobforge_path();
        if (program.empty() || !fs::exists(program)) {
            GTEST_SKIP() << "blobforge not found beside the tests: " << program;
        }
        // 4 KiB of input come out as about 25 KiB of source.
        write_readable(inputs.path() / "big.bin", std::string(4096, '\x5a'));
        manifest = write_readable(inputs.path() / "m.json", R"({"res": ["big.bin"]})");
    }

    // Runs blobforge with the manifest and the output path as its two arguments and collects its
    // status, stdout and stderr.
    vantle_test::Run run(const fs::path& output) const {
        return vantle_test::run_blobforge({manifest.string(), output.string()});
    }

    // Every write failure is expected to produce exactly this line, naming the output path as it
    // was passed.
    static std::string error_line(const fs::path& output) {
        return "Error: Cannot write to output file " + output.string() + "\n";
    }

    // The inputs directory lives for the whole fixture, so the manifest and big.bin exist for each
    // run of the test.
    TempDir inputs;
    fs::path program;
    fs::path manifest;
};

// Output into a directory that does not exist must fail without blobforge creating the directory.
TEST_F(BlobforgeFaults, OutputInAMissingDirectory) {
    const fs::path output = inputs.path() / "missing" / "out.cpp";
    const vantle_test::Run result = run(output);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_line(output));
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(output.parent_path()));
    // The inputs directory is the output's would-be parent, and it keeps only its two files, with
    // no partial output beside them.
    EXPECT_EQ(entries_of(inputs.path()), (Names{"big.bin", "m.json"}));
}

TEST_F(BlobforgeFaults, ReadOnlyDirectoryKeepsTheEarlierOutput) {
    TempDir temp;
    const fs::path output = temp.path() / "out.cpp";
    write_readable(output, "// earlier output\n");
    // Mode 0555 on the output's directory forbids creating or replacing any entry, while the
    // earlier out.cpp can still be read.
    fs::permissions(temp.path(), fs::perms(0555));

    VANTLE_EXPECT_UNPRIVILEGED([&] {
        // In the unprivileged run, the program must be executable and the manifest readable for
        // that user, or the refusal would come from the wrong cause.
        if (!reachable(program, X_OK) || !reachable(manifest, R_OK)) {
            return Verdict{Verdict::skipped, "blobforge or its inputs are closed to others"};
        }
        const vantle_test::Run result = run(output);
        Mismatches check;
        check.expect_eq("status", result.status, 1);
        check.expect_eq("stderr", result.err, error_line(output));
        check.expect_eq("stdout", result.out, "");
        check.expect_eq("earlier output", read_file(output), "// earlier output\n");
        // A single entry shows that no temporary output was left behind after the refusal.
        check.expect_eq("entries", entries_of(temp.path()), Names{"out.cpp"});
        return check.verdict();
    });
}

TEST_F(BlobforgeFaults, FullFileSystemKeepsTheEarlierOutput) {
    SmallFileSystem disk("64k");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why_not();
    }
    const fs::path output = disk.path() / "out.cpp";
    write_readable(output, "// earlier output\n");
    // The filler takes every free block, so blobforge's roughly 25 KiB of output cannot be
    // written.
    ASSERT_TRUE(vantle_test::fill_up(disk.path() / "filler"));

    const vantle_test::Run failed = run(output);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, error_line(output));
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(same_bytes(read_file(output), "// earlier output\n"));
    // Only the filler and the untouched earlier output are present, with no half-written output
    // file beside them.
    EXPECT_EQ(entries_of(disk.path()), (Names{"filler", "out.cpp"}));

    // With room again the same run succeeds, so the failure was the disk's.
    fs::remove(disk.path() / "filler");
    const vantle_test::Run succeeded = run(output);
    EXPECT_EQ(succeeded.status, 0) << succeeded.err;
    EXPECT_EQ(succeeded.out, "Resource file generated: " + output.string() + "\n");
    EXPECT_GT(read_file(output).size(), 16u * 1024u);
    // With the filler removed, the directory holds only the new output, which took the earlier
    // file's place.
    EXPECT_EQ(entries_of(disk.path()), Names{"out.cpp"});
}

// ---- including style sets ----

std::string value_at(VController& controller, const std::string& style,
                     const std::string& attribute) {
    // Looks a style up by its path on the controller and renders one attribute as text. The tests
    // expect quoted values such as "'#ff0000'" and the marker "<no style>" for a style that is
    // absent.
    return vantle_test::value_at(controller.find_style(style), attribute);
}

Names root_names(VController& controller) {
    return vantle_test::style_names(controller.root_style());
}

// Each test starts with two style sets on disk. first/a.json defines Button and a Panel/Label that
// has no Panel to attach to yet, and panel/p.json later supplies Panel, letting the waiting Label
// be placed.
class IncludeFaults : public QuietLog {
protected:
    IncludeFaults() {
        write_readable(
            temp.path() / "first" / "a.json",
            R"({"Button": {"color": "#ff0000", "size": 12}, "Panel/Label": {"text": "hi"}})");
        write_readable(temp.path() / "panel" / "p.json", R"({"Panel": {"gap": 4}})");
    }

    // Converts a set directory's name into the string path that include() takes.
    std::string dir(const std::string& name) const { return (temp.path() / name).string(); }

    // The first set as loaded: its styles with their values.
    void expect_first_set(Mismatches& check, const std::string& when) {
        check.expect_eq(when + ": Button/color", value_at(controller, "Button", "color"),
                        "'#ff0000'");
        check.expect_eq(when + ": Button/size", value_at(controller, "Button", "size"), "12");
    }

    // temp is declared before controller, so it is built first and outlives the controller when
    // the fixture ends.
    TempDir temp;
    VController controller;
};

TEST_F(IncludeFaults, MissingOrVanishedDirectoryKeepsWhatWasLoaded) {
    struct Case {
        std::string label;
        bool include_first;  // the directory is included once before it goes away
    };
    const std::vector<Case> cases = {
        {"never existed", false},
        {"removed after an include", true},
    };
    // Each case uses its own controller and its own gone directory, so the first case's load
    // cannot leak into the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VController local;
        local.include(dir("first"));
        // The name ends in "-0" or "-1" from the flag, giving the two cases separate directories.
        const fs::path gone = temp.path() / ("gone-" + std::to_string(c.include_first));
        write_readable(gone / "g.json", R"({"Gone": {"v": "g"}})");
        if (c.include_first) {
            // In the second case the directory is loaded once, so its Gone style must survive the
            // later failed include.
            local.include(gone.string());
        }
        fs::remove_all(gone);
        // The root names are recorded after the removal, so the comparison covers only what the
        // failing include itself might change.
        const Names before = root_names(local);

        // Including a directory that does not exist raises the file-system error rather than
        // printing a line.
        EXPECT_THROW(local.include(gone.string()), fs::filesystem_error);
        EXPECT_EQ(root_names(local), before);
        EXPECT_EQ(value_at(local, "Button", "color"), "'#ff0000'");
        EXPECT_EQ(value_at(local, "Button", "size"), "12");
        // Gone holds 'g' only where it was included before the removal; in the first case it never
        // existed.
        EXPECT_EQ(value_at(local, "Gone", "v"), c.include_first ? "'g'" : "<no style>");

        // The definition that waits for Panel still waits, and a later include places it.
        EXPECT_EQ(local.find_style("Panel/Label"), nullptr);
        local.include(dir("panel"));
        EXPECT_EQ(value_at(local, "Panel/Label", "text"), "'hi'");
    }
}

TEST_F(IncludeFaults, UnreadableDirectoryKeepsWhatWasLoaded) {
    // A closed directory, and a readable one whose ".json" sub-directory is closed:
    // the readable file beside it is not loaded either.
    const fs::path closed = temp.path() / "closed";
    write_readable(closed / "c.json", R"({"Closed": {}})");
    const fs::path partly = temp.path() / "partly";
    write_readable(partly / "p.json", R"({"Beside": {}})");
    // more.json is a directory, and a name ending in .json makes include() descend into it. With
    // its permissions removed, that descent fails even though p.json beside it is readable.
    write_readable(partly / "more.json" / "m.json", R"({"Below": {}})");
    fs::permissions(closed, fs::perms::none);
    fs::permissions(partly / "more.json", fs::perms::none);

    // The first set is loaded before the permissions take effect for the unprivileged run, giving
    // the failing includes something to keep.
    controller.include(dir("first"));
    VANTLE_EXPECT_UNPRIVILEGED([&] {
        if (!reachable(partly, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        Mismatches check;
        const Names before = root_names(controller);
        // The closed directory fails at once and the partly readable one fails on its
        // sub-directory. Either way the include throws, and neither root names nor Button's values
        // may change.
        for (const fs::path& unreadable : {closed, partly}) {
            bool thrown = false;
            try {
                controller.include(unreadable.string());
            } catch (const fs::filesystem_error&) {
                thrown = true;
            }
            check.expect(unreadable.string() + ": include raises the file-system error", thrown);
            check.expect_eq(unreadable.string() + ": root styles", root_names(controller), before);
            expect_first_set(check, unreadable.string());
        }
        // The definition waiting for Panel is still placed by a later include.
        controller.include(dir("panel"));
        check.expect_eq("Panel/Label/text", value_at(controller, "Panel/Label", "text"), "'hi'");
        return check.verdict();
    });
}

TEST_F(IncludeFaults, UnreadableFilesAreReportedAndTheRestLoads) {
    // Prefix of the line load_json_file prints for a file it cannot read; the file's path follows
    // it.
    const std::string read_line = "Vantle::load_json_file: Could not read file: ";
    // An unreadable file is read as the empty text, so its parse error is the one the library
    // raises for "".
    const std::string empty_parse_error = vantle_test::parse_error_of("");
    struct Case {
        std::string label;
        fs::path locked;
        std::string line;  // the line for the parse of the empty text read instead
        std::string style;
        std::string value;  // of the style's attribute "v" after the include
    };
    const fs::path styles = temp.path() / "styles";
    const fs::path aliased = temp.path() / "aliased";
    write_readable(styles / "open.json", R"({"Open": {"v": "one"}})");
    write_readable(styles / "locked.json", R"({"Locked": {"v": "two"}})");
    write_readable(aliased / "t.json", R"({"Aliased": {"v": "x"}})");
    write_readable(aliased / "_aliases.json", R"({"x": "y"})");
    // The style case expects the read line, then a parse line naming the quoted file; Open beside
    // it still loads. The alias case expects the read line, then an alias parse line; with no
    // aliases applied, Aliased keeps "x" rather than "y".
    const std::vector<Case> cases = {
        {"style file", styles / "locked.json",
         "JSON Parse Error in \"" + (styles / "locked.json").string() + "\": " + empty_parse_error +
             "\n",
         "Open", "'one'"},
        {"alias file", aliased / "_aliases.json",
         "Error parsing aliases: " + empty_parse_error + "\n", "Aliased", "'x'"},
    };
    // Permissions are removed from the locked files only after every file has been written.
    for (const auto& c : cases) {
        fs::permissions(c.locked, fs::perms::none);
    }

    controller.include(dir("first"));
    VANTLE_EXPECT_UNPRIVILEGED([&] {
        if (!reachable(styles, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "the temporary directory is closed to others"};
        }
        Mismatches check;
        for (const auto& c : cases) {
            CaptureStream err(std::cerr);
            // Each include takes the directory that holds the locked file, so the readable file
            // beside it is loaded in the same call.
            controller.include(c.locked.parent_path().string());
            // Stderr gets two lines per unreadable file: the read failure with its path, and then
            // the parse of the empty text.
            check.expect_eq(c.label + ": stderr", err.text(),
                            read_line + c.locked.string() + "\n" + c.line);
            check.expect_eq(c.label + ": value", value_at(controller, c.style, "v"), c.value);
        }
        // The style defined only in the unreadable file never appears.
        check.expect_eq("locked style", value_at(controller, "Locked", "v"), "<no style>");
        expect_first_set(check, "after both");
        return check.verdict();
    });
}

}  // namespace
