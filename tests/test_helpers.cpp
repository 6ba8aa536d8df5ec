// The shared text, file and uuid helpers.
#include <Vantle/vhelpers>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

// The internal helpers are header-inline, so the test compiles them itself.
#include "../src/vinternal.h"
#include "support_capture.h"
#include "support_files.h"

using vantle_test::CaptureStream;
using vantle_test::TempDir;
using Parts = std::vector<std::string>;

namespace {

// Each case lists the expected parts: an empty text gives none, a trailing delimiter adds no part,
// and a leading or doubled one gives an empty part. "/" gives one empty part, and "//" gives two.
const struct SplitCase {
    std::string text;
    char delimiter;
    Parts parts;
} split_cases[] = {
    {"", '/', {}},
    {"a", '/', {"a"}},
    {"a/", '/', {"a"}},
    {"/a", '/', {"", "a"}},
    {"a//b", '/', {"a", "", "b"}},
    {"/", '/', {""}},
    {"//", '/', {"", ""}},
    {"A/B/c", '/', {"A", "B", "c"}},
    {"ab/cd/", '/', {"ab", "cd"}},
    {"hover", ':', {"hover"}},
    {"hover:pressed", ':', {"hover", "pressed"}},
    {"a/b", ':', {"a/b"}},
};

// Runs the same table through split into any container with begin and end, copying the parts into
// a vector so they can be compared with the table.
template <class Container>
void expect_split_cases() {
    for (const auto& c : split_cases) {
        SCOPED_TRACE("\"" + c.text + "\" on '" + c.delimiter + "'");
        const Container parts = Vantle::split<Container>(c.text, c.delimiter);
        EXPECT_EQ(Parts(parts.begin(), parts.end()), c.parts);
    }
}

// The vector and deque runs share one table, so both containers must split every text identically.
TEST(Split, ReadsPartsLikeLines) {
    {
        SCOPED_TRACE("std::vector");
        expect_split_cases<std::vector<std::string>>();
    }
    {
        SCOPED_TRACE("std::deque");
        expect_split_cases<std::deque<std::string>>();
    }
}

TEST(RemoveWhitespace, DropsBlanksOutsideStringsOnly) {
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"blanks between tokens, tab stays", "a \n\r\tb", "a\tb"},
        {"blanks inside a string stay", "\"a \n\r\tb\"", "\"a \n\r\tb\""},
        {"indented object", "{\n    \"k\" : \"v  w\",\r\n    \"n\": [1, 2]\n}",
         "{\"k\":\"v  w\",\"n\":[1,2]}"},
        {"two strings", "\"a b\" \"c d\"", "\"a b\"\"c d\""},
        {"escaped quote does not close", R"("a\" b")", R"("a\" b")"},
        {"escaped backslash does not escape the quote", R"("a\\" b)", R"("a\\"b)"},
        {"other escapes stay", R"("a\n b" c)", R"("a\n b"c)"},
        {"backslash outside a string is plain", R"(a\ "b c")", R"(a\"b c")"},
        {"unpaired quote keeps the rest", "a \"b c\n d", "a\"b c\n d"},
        {"escaped quote then unpaired", R"(x "a\" b)", R"(x"a\" b)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Vantle::remove_whitespace(c.text), c.expected);
    }
}

TEST(LoadJsonFile, MissingFileGivesOneLineAndEmptyText) {
    TempDir dir;
    // The second path is relative and names a directory that does not exist, so the message must
    // show it exactly as passed.
    const std::filesystem::path paths[] = {
        dir.path() / "missing.json",
        // Relative paths are reported as passed, not made absolute.
        std::filesystem::path("vantle-no-such-dir") / "missing.json",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        CaptureStream err(std::cerr);
        CaptureStream out(std::cout);
        // A missing file yields the empty text and one stderr line, with nothing printed to
        // stdout.
        EXPECT_EQ(Vantle::load_json_file(path), "");
        EXPECT_EQ(err.text(),
                  "Vantle::load_json_file: Could not read file: " + path.string() + "\n");
        EXPECT_EQ(out.text(), "");
    }
}

// What is not a regular file is never opened: a FIFO would block the open, a
// device would be read until memory runs out, and a directory or a failed read
// would throw out of the stream. A symlink to a regular file is read.
TEST(LoadJsonFile, NonRegularOrUnreadableFileGivesOneLineAndEmptyText) {
    TempDir dir;
    // A directory whose name ends in .json is the one refused path that exists on every platform.
    std::vector<std::filesystem::path> refused = {dir.make_dir("directory.json")};
#if defined(_WIN32)
    std::cout << "FIFOs, device links and /proc are POSIX only: only the directory is tried\n";
#else
    const auto fifo = dir.path() / "fifo.json";
    // mkfifo returns 0 on success; otherwise errno's text explains why the FIFO could not be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
    const auto zero = dir.path() / "zero.json";
    // A symlink to /dev/zero points at a device, which is not a regular file.
    std::filesystem::create_symlink("/dev/zero", zero);
    refused.insert(refused.end(), {fifo, zero});
    // A regular file whose read fails: the first page of the address space is never mapped.
    if (std::filesystem::exists("/proc/self/mem")) {
        refused.emplace_back("/proc/self/mem");
    }
    // The symlink to a regular file must be followed and read, with the blanks outside the string
    // dropped: "{ \"a\" : 1 }" becomes "{\"a\":1}".
    const auto target = dir.write("target.json", "{ \"a\" : 1 }");
    const auto link = dir.path() / "link.json";
    std::filesystem::create_symlink(target, link);
    {
        CaptureStream err(std::cerr);
        EXPECT_EQ(Vantle::load_json_file(link), "{\"a\":1}");
        EXPECT_EQ(err.text(), "");
    }
#endif
    for (const auto& path : refused) {
        SCOPED_TRACE(path.string());
        CaptureStream err(std::cerr);
        // The assignment only happens if load_json_file returns, so a throw that got past
        // EXPECT_NO_THROW's check would also leave "unset" and fail the next expectation.
        std::string text = "unset";
        EXPECT_NO_THROW(text = Vantle::load_json_file(path));
        EXPECT_EQ(text, "");
        EXPECT_EQ(err.text(),
                  "Vantle::load_json_file: Could not read file: " + path.string() + "\n");
    }
}

TEST(LoadJsonFile, ReturnsTheContentOnOneLineWithStringsUntouched) {
    TempDir dir;
    // The expected texts follow remove_whitespace: the tab before "text" stays while newlines, CR
    // and spaces outside strings go, and the escaped quote and backslash stay inside their string.
    // Text that is not JSON is returned as well, with its blanks removed.
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } files[] = {
        {"indented.json",
         "{\n"
         "    \"name\": \"two  blanks\",\n"
         "    \"list\": [\n"
         "        \"0:#ffffff\",\n"
         "        2\n"
         "    ],\r\n"
         "\t\"text\": \"a \\\" b\\\\\"\n"
         "}\n",
         "{\"name\":\"two  blanks\",\"list\":[\"0:#ffffff\",2],\t\"text\":\"a \\\" b\\\\\"}"},
        {"empty.json", "", ""},
        {"not json.json", "not json at all", "notjsonatall"},
        // 0x1a ends no file, and CR LF stays inside strings.
        {"control z.json", "{\"a\": 1}\x1a {\"b\r\n\"}", "{\"a\":1}\x1a{\"b\r\n\"}"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const auto path = dir.write(f.name, f.content);
        CaptureStream err(std::cerr);
        EXPECT_EQ(Vantle::load_json_file(path), f.expected);
        EXPECT_EQ(err.text(), "");
    }
}

TEST(GenerateUuid, IsLowerCaseHexInGroupsAndDiffers) {
    std::set<std::string> seen;
    // Sixteen calls must each give a distinct id, so the set below reaches 16 elements.
    for (int i = 0; i < 16; ++i) {
        const std::string uuid = Vantle::generate_uuid();
        SCOPED_TRACE(uuid);
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t k = 0; k < uuid.size(); ++k) {
            // Hyphens sit at positions 8, 13, 18 and 23, giving groups of 8, 4, 4, 4 and 12
            // characters. Every other character must be a digit or a lower-case letter from a to
            // f.
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(uuid[k], '-') << k;
            } else {
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[k])) ||
                            (uuid[k] >= 'a' && uuid[k] <= 'f'))
                    << k;
            }
        }
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(InternalText, RemoveSubstringTakesTheFirstOccurrence) {
    // Only the first occurrence is removed: "L:L:a" becomes "L:a". An empty pattern, an empty text
    // or a pattern longer than the text leaves the text as it was.
    const struct {
        std::string text;
        std::string pattern;
        std::string expected;
    } cases[] = {
        {"L:A/b", "L:", "A/b"}, {"xL:y", "L:", "xy"}, {"L:L:a", "L:", "L:a"}, {"abc", "L:", "abc"},
        {"abc", "", "abc"},     {"", "L:", ""},       {"L", "L:", "L"},       {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" without \"" + c.pattern + "\"");
        EXPECT_EQ(Vantle::remove_substring(c.text, c.pattern), c.expected);
    }
}

TEST(InternalText, StartsWithTestsThePrefix) {
    // An empty prefix matches every text, even the empty one, and the match is case-sensitive:
    // "l:abc" does not start with "L:".
    const struct {
        std::string text;
        std::string prefix;
        bool expected;
    } cases[] = {
        {"L:abc", "L:", true}, {"abc", "", true},    {"", "", true},    {"L:", "L:", true},
        {"L", "L:", false},    {"xL:", "L:", false}, {"", "L:", false}, {"l:abc", "L:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" with \"" + c.prefix + "\"");
        EXPECT_EQ(Vantle::starts_with(c.text, c.prefix), c.expected);
    }
}

}  // namespace
