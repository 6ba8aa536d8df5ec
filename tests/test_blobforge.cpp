// blobforge as a build runs it: a process started in a directory of its own, with
// its status, standard output, standard error and the file it writes checked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support_faults.h"
#include "support_files.h"
#include "support_process.h"
#include "support_text.h"

namespace fs = std::filesystem;
using Result = vantle_test::Run;
using vantle_test::quoted;
using vantle_test::read_file;
using vantle_test::Verdict;
#if !defined(_WIN32)
using vantle_test::shell_quoted;
#endif

namespace {

const std::string usage = "Usage: blobforge <resource_json_file> <output_cpp_file>\n";

// The lines of the resourceEntries table.
std::vector<std::string> tableRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    { \"", 0) == 0) {
            rows.push_back(line);
        }
    }
    return rows;
}

// Every name the generated text defines at namespace scope, once per definition.
std::vector<std::string> definedNames(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string start : {"static const unsigned char ", "static const size_t "}) {
            if (line.rfind(start, 0) == 0) {
                const size_t end = line.find_first_of("[ ", start.size());
                names.push_back(line.substr(start.size(), end - start.size()));
            }
        }
    }
    return names;
}

std::string row(const std::string& literal, const std::string& identifier) {
    return "    { \"" + literal + "\", " + identifier + ", " + identifier + "_size },";
}

// Plain formatting of an array block, to check the fast one against on large files.
std::string arrayBlock(const std::string& bytes, const std::string& identifier) {
    std::string block = "static const unsigned char " + identifier + "[] = {";
    if (bytes.empty()) {
        return block + "\n    0x00\n};\nstatic const size_t " + identifier + "_size = 0;\n";
    }
    char value[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            block += "\n    ";
        }
        std::snprintf(value, sizeof(value), i + 1 < bytes.size() ? "0x%02x, " : "0x%02x",
                      static_cast<unsigned char>(bytes[i]));
        block += value;
    }
    return block + "\n};\nstatic const size_t " + identifier + "_size = sizeof(" + identifier +
           ");\n";
}

// A manifest that embeds nothing gets one placeholder row and registers none, as
// ISO C++ has no zero-length arrays.
std::string generatedFile(const std::string& arrays, const std::string& rows,
                          const std::string& stem) {
    return "// Auto-generated resource file\n"
           "#include <cstddef>\n"
           "#include <Vantle/vresources>\n\n"
           "namespace Vantle {\n"
           "namespace Resources {\n\n" +
           arrays +
           "\n"
           "struct ResourceEntry {\n"
           "    const char* path;\n"
           "    const unsigned char* data;\n"
           "    size_t size;\n"
           "};\n\n"
           "static const ResourceEntry resourceEntries[] = {\n" +
           (rows.empty() ? std::string("    { \"\", nullptr, 0 },\n") : rows) +
           "};\n\n"
           "void initResources_" +
           stem +
           "()\n"
           "{\n" +
           (rows.empty() ? std::string("    vResourceManager.init(resourceEntries, 0);\n")
                         : std::string("    vResourceManager.init(resourceEntries, "
                                       "sizeof(resourceEntries)/sizeof(resourceEntries[0]));\n")) +
           "};\n\n"
           "} // namespace Resources\n"
           "} // namespace Vantle\n";
}

// Every test runs blobforge in a scratch directory of its own, named as
// blobforge's messages name it, with every link resolved.
class Blobforge : public ::testing::Test {
protected:
    Blobforge() : dir(fs::canonical(temp.path())) {}

    void write(const std::string& name, const std::string& text) { temp.write(name, text); }

    // A file that blobforge wrote as text.
    std::string read(const std::string& name) const {
        return vantle_test::from_text_mode(read_file(temp.file(name)));
    }

    std::set<std::string> listing() const {
        const std::vector<std::string> names = vantle_test::entries_of(dir);
        return std::set<std::string>(names.begin(), names.end());
    }

    // Runs blobforge in the work directory; `before` is shell text run just before
    // it, which only POSIX systems have.
    Result run(const std::vector<std::string>& args, const std::string& before = "") const {
        return vantle_test::run_blobforge(args, dir, before);
    }

#if !defined(_WIN32)
    // Runs the shell command in the work directory.
    Result shell(const std::string& command) const {
        return vantle_test::run_shell(command, dir);
    }
#endif

    vantle_test::TempDir temp;
    fs::path dir;
};

TEST_F(Blobforge, WrongArgumentCountPrintsUsage) {
    write("m.json", R"({"k": ["m.json"]})");
    const std::vector<std::string> argumentLists[] = {
        {}, {"m.json"}, {"m.json", "out.cpp", "extra.cpp"}};
    for (const auto& args : argumentLists) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 1) << args.size();
        EXPECT_EQ(result.err, usage) << args.size();
        EXPECT_EQ(result.out, "") << args.size();
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"m.json"}));
}

TEST_F(Blobforge, ErrorsStopWithStatusOneAndWriteNothing) {
    write("m.json", R"({"k": ["a.txt"]})");
    write("a.txt", "a");
    fs::create_directory(dir / "outdir");
    const std::string tooLong(300, 'n');
    write("long.json", R"({"k": [")" + tooLong + R"("]})");

    struct Case {
        std::vector<std::string> args;
        std::string before;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"missing.json", "out.cpp"}, "", "Error: Unable to open missing.json\n"},
        // A directory given as the manifest opens on some systems but cannot be read.
        {{"outdir", "out.cpp"}, "", "Error: Unable to open outdir\n"},
        {{"m.json", "nodir/out.cpp"}, "", "Error: Cannot write to output file nodir/out.cpp\n"},
        // Not a regular file, the directory is written in place, which fails.
        {{"m.json", "outdir"}, "", "Error: Cannot write to output file outdir\n"},
        {{"", "out.cpp"}, "", "Error: Cannot access \"\": Invalid argument\n"},
#if !defined(_WIN32)
        // Windows keeps a process's working directory from being removed, and
        // answers a name too long to look up as not found.
        {{"m.json", "out.cpp"},
         "mkdir gone && cd gone && rmdir ../gone && ",
         "Error: Cannot access \"m.json\": No such file or directory\n"},
        {{"long.json", "out.cpp"},
         "",
         "Error: Cannot access \"" + (dir / tooLong).string() + "\": File name too long\n"},
#endif
    };
    for (const auto& c : cases) {
        const Result result = run(c.args, c.before);
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.err;
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"a.txt", "long.json", "m.json", "outdir"}));
    EXPECT_TRUE(fs::is_empty(dir / "outdir"));
}

// A number too large for the JSON library is refused while parsing, wherever it is.
TEST_F(Blobforge, ParseErrorsAreReportedWithTheParsersDescription) {
    const std::string manifests[] = {"", "{} x", "// note\n{}", R"({"k": [})", "[1,]", "{'k': []}",
                                     R"({"k": ["f.txt", 1e999]})", "[-1e400]",
                                     R"({"a": {"b": [1E+99999]}})",
                                     // The text after 0x1a too: it ends no file.
                                     "{}\x1a x"};
    write("f.txt", "f");
    for (const std::string& manifest : manifests) {
        write("m.json", manifest);
        std::string description;
        try {
            std::ifstream stream(dir / "m.json", std::ios::binary);
            ADD_FAILURE() << "parsed as " << nlohmann::json::parse(stream).dump();
        } catch (const nlohmann::json::exception& error) {
            description = error.what();
        }

        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 1) << manifest;
        EXPECT_EQ(result.err, "Error parsing JSON: " + description + "\n");
        EXPECT_EQ(result.out, "") << manifest;
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json"}));
}

TEST_F(Blobforge, FailedWriteKeepsTheEarlierOutputWhole) {
    write("m.json", R"({"k": ["big.bin"]})");
    write("big.bin", std::string(4096, 'x'));
    write("out.cpp", "earlier output\n");
#if defined(_WIN32)
    // No file size limits here: the output is held open by another, so it cannot
    // be replaced.
    const Result result = [&] {
        const vantle_test::LockedFile locked_file(dir / "out.cpp");
        EXPECT_EQ(locked_file.why_unlocked(), "");
        return run({"m.json", "out.cpp"});
    }();
#else
    // Files may grow to 2048 bytes; the signal is ignored so that writes fail instead.
    const Result result = run({"m.json", "out.cpp"}, "trap '' XFSZ; ulimit -f 4; ");
#endif
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: Cannot write to output file out.cpp\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(dir / "out.cpp"), "earlier output\n");
    EXPECT_EQ(listing(), (std::set<std::string>{"big.bin", "m.json", "out.cpp"}));
}

TEST_F(Blobforge, WritesTheExactTextFor16And17And0Bytes) {
    write("res.json", R"({"k": ["sixteen.bin", "seventeen.bin", "zero.bin"]})");
    write("sixteen.bin",
          std::string("\x00\x01\x0a\x0f\x10\x1f\x20\x7e\x7f\x80\x9a\xab\xbc\xcd\xef\xff", 16));
    write("seventeen.bin", "ABCDEFGHIJKLMNOPQ");
    write("zero.bin", "");
    write("out.cpp", std::string(100000, '#'));

    const Result result = run({"res.json", "out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Resource file generated: out.cpp\n");
    const std::string arrays =
        "static const unsigned char res_k_sixteen_bin[] = {\n"
        "    0x00, 0x01, 0x0a, 0x0f, 0x10, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0x9a, 0xab, 0xbc, 0xcd, "
        "0xef, 0xff\n"
        "};\n"
        "static const size_t res_k_sixteen_bin_size = sizeof(res_k_sixteen_bin);\n"
        "\n"
        "static const unsigned char res_k_seventeen_bin[] = {\n"
        "    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, "
        "0x4f, 0x50, \n"
        "    0x51\n"
        "};\n"
        "static const size_t res_k_seventeen_bin_size = sizeof(res_k_seventeen_bin);\n"
        "\n"
        "static const unsigned char res_k_zero_bin[] = {\n"
        "    0x00\n"
        "};\n"
        "static const size_t res_k_zero_bin_size = 0;\n"
        "\n";
    const std::string rows =
        "    { \"k/sixteen.bin\", res_k_sixteen_bin, res_k_sixteen_bin_size },\n"
        "    { \"k/seventeen.bin\", res_k_seventeen_bin, res_k_seventeen_bin_size },\n"
        "    { \"k/zero.bin\", res_k_zero_bin, res_k_zero_bin_size },\n";
    EXPECT_EQ(read("out.cpp"), generatedFile(arrays, rows, "res"));
    EXPECT_EQ(listing(), (std::set<std::string>{"out.cpp", "res.json", "seventeen.bin",
                                                "sixteen.bin", "zero.bin"}));
}

TEST_F(Blobforge, LargeFilesAreFormattedLikeSmallOnes) {
    // Sizes around the amount that is formatted at a time, and well beyond it.
    const size_t sizes[] = {65535, 65536, 65537, 200003};
    std::string manifest = R"({"big": [)";
    std::string arrays;
    std::string rows;
    unsigned state = 1;
    for (const size_t size : sizes) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 24);
        }
        const std::string name = std::to_string(size);
        write(name, bytes);
        manifest += (size == sizes[0] ? "\"" : ", \"") + name + "\"";
        arrays += arrayBlock(bytes, "res_big_" + name) + "\n";
        rows += row("big/" + name, "res_big_" + name) + "\n";
    }
    write("m.json", manifest + "]}");

    const Result result = run({"m.json", "out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read("out.cpp") == generatedFile(arrays, rows, "m"));
}

TEST_F(Blobforge, ManifestsWithoutFilesGiveAnEmptyTable) {
    const struct {
        std::string manifest;
        std::string err;
    } cases[] = {
        {"{}", ""},
        {"null", ""},
        {"[]", ""},
        {R"({"k": []})", ""},
        {R"({"k": 7})", "Warning: Value for key k is not an array, skipping.\n"},
    };
    for (const auto& c : cases) {
        write("m.json", c.manifest);
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 0) << c.manifest;
        EXPECT_EQ(result.err, c.err) << c.manifest;
        EXPECT_EQ(result.out, "Resource file generated: out.cpp\n") << c.manifest;
        EXPECT_EQ(read("out.cpp"), generatedFile("", "", "m")) << c.manifest;
    }
}

TEST_F(Blobforge, WarningsSkipWhatCannotBeEmbedded) {
    write("m.json",
          R"({"a": 5, "b": {"x": ["f.txt"]}, "c": "f.txt", "d": [1, null, "f.txt", ["f.txt"]],
                       "e": ["nope.txt", "no\"pe\\x.txt"], "f": ["adir"]})");
    write("f.txt", "f");
    fs::create_directory(dir / "adir");

    const Result result = run({"m.json", "out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Resource file generated: out.cpp\n");
    const auto local = [&](const std::string& name) { return quoted((dir / name).string()); };
    EXPECT_EQ(result.err,
              "Warning: Value for key a is not an array, skipping.\n"
              "Warning: Value for key b is not an array, skipping.\n"
              "Warning: Value for key c is not an array, skipping.\n"
              "Warning: File name in array for key d is not a string, skipping.\n"
              "Warning: File name in array for key d is not a string, skipping.\n"
              "Warning: File name in array for key d is not a string, skipping.\n"
              "Warning: File " +
                  local("nope.txt") + " not found, skipping.\n" + "Warning: File " +
                  local("no\"pe\\x.txt") + " not found, skipping.\n" +
                  "Warning: Cannot open file " + local("adir") + ", skipping.\n");
    const std::string arrays =
        "static const unsigned char res_d_f_txt[] = {\n"
        "    0x66\n"
        "};\n"
        "static const size_t res_d_f_txt_size = sizeof(res_d_f_txt);\n\n";
    EXPECT_EQ(read("out.cpp"), generatedFile(arrays, row("d/f.txt", "res_d_f_txt") + "\n", "m"));
}

TEST_F(Blobforge, VirtualPathsAndIdentifiers) {
    write("a.json", "{}");
    write("sub/b.json", "[]");
    const struct {
        std::string manifest;
        std::vector<std::string> rows;
    } cases[] = {
        {R"({"": ["a.json"]})", {row("a.json", "res_a_json")}},
        {R"({"styles": ["a.json"]})", {row("styles/a.json", "res_styles_a_json")}},
        {R"({"styles/": ["a.json"]})", {row("styles/a.json", "res_styles_a_json")}},
        {R"({"x": ["sub/b.json"]})", {row("x/sub/b.json", "res_x_sub_b_json")}},
        {R"({"p\\": ["a.json"]})", {row("p\\\\/a.json", "res_p__a_json")}},
        {R"({"q\"b\\c\nd\u007fe\u0001": ["a.json"]})",
         {row("q\\\"b\\\\c\\012d\\177e\\001/a.json", "res_q_b_c_d_e__a_json")}},
        // Every byte outside printable ASCII is an escape of three octal digits, so a
        // digit after it stays a digit, and no bidirectional control reaches the source.
        {R"({"\u00e9t\u00e9": ["a.json"]})",
         {row("\\303\\251t\\303\\251/a.json", "res___t___a_json")}},
        {R"({"\u202e\u2066\u00e91\u00017\u007f0\u00ff": ["a.json"]})",
         {row("\\342\\200\\256\\342\\201\\246\\303\\2511\\0017\\1770\\303\\277/a.json",
              "res_" + std::string(8, '_') + "1_7_0___a_json")}},
        // No two question marks stay side by side, so none begins a trigraph.
        {R"({"??=??/??'??(??)??!??<??>??-": ["a.json"]})",
         {row("?\\?=?\\?/?\\?'?\\?(?\\?)?\\?!?\\?<?\\?>?\\?-/a.json",
              "res_" + std::string(28, '_') + "a_json")}},
        {R"({"a???/b?c?": ["a.json"]})", {row("a?\\?\\?/b?c?/a.json", "res_a____b_c__a_json")}},
        {R"([["a.json"], ["sub/b.json"]])",
         {row("0/a.json", "res_0_a_json"), row("1/sub/b.json", "res_1_sub_b_json")}},
        {R"({"b": ["a.json"], "a": ["a.json"]})",
         {row("a/a.json", "res_a_a_json"), row("b/a.json", "res_b_a_json")}},
        {R"({"k": ["sub/b.json", "a.json"], "k": ["a.json"]})", {row("k/a.json", "res_k_a_json")}},
    };
    for (const auto& c : cases) {
        write("m.json", c.manifest);
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 0) << c.manifest;
        EXPECT_EQ(result.err, "") << c.manifest;
        EXPECT_EQ(tableRows(read("out.cpp")), c.rows) << c.manifest;
    }
}

TEST_F(Blobforge, FilesAreFoundFromTheManifestsDirectory) {
    const std::string top = (dir / "top.txt").string();
    write("nested/m.json", nlohmann::json{{"k", {"a.txt", top}}}.dump());
    write("nested/a.txt", "nested");
    write("a.txt", "not this one");
    write("top.txt", "top");

    const Result result = run({"nested/m.json", "nested/out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Resource file generated: nested/out.cpp\n");
    const std::string text = read("nested/out.cpp");
    const std::vector<std::string> rows = tableRows(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], row("k/a.txt", "res_k_a_txt"));
    // An absolute file name replaces the manifest's directory.
    EXPECT_EQ(rows[1].rfind("    { " + quoted("k/" + top) + ", res_k_", 0), 0u);
    EXPECT_NE(text.find("\n    0x6e, 0x65, 0x73, 0x74, 0x65, 0x64\n"), std::string::npos);
    EXPECT_NE(text.find("\n    0x74, 0x6f, 0x70\n"), std::string::npos);
}

TEST_F(Blobforge, CoincidingNamesAreMadeUnique) {
    for (const char* name : {"a", "a_2", "a_size", "b", "b_size", "x.y", "x_y"}) {
        write(name, name);
    }
    write("m.json", R"({"": ["a", "a", "a_2", "a_size", "b_size", "b", "x.y", "x_y"]})");

    const Result result = run({"m.json", "out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string text = read("out.cpp");
    EXPECT_EQ(tableRows(text), (std::vector<std::string>{
                                   row("a", "res_a"),
                                   row("a", "res_a_2"),
                                   row("a_2", "res_a_2_2"),
                                   row("a_size", "res_a_size_2"),
                                   row("b_size", "res_b_size"),
                                   row("b", "res_b_2"),
                                   row("x.y", "res_x_y"),
                                   row("x_y", "res_x_y_2"),
                               }));
    const std::vector<std::string> names = definedNames(text);
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(Blobforge, NamesOutsideAsciiInArgumentsAndManifest) {
    const std::string sub = "\xe6\xa0\xb7\xe5\xbc\x8f";  // 样式
    const std::string file = "d\xc3\xa9j\xc3\xa0.txt";   // déjà.txt
    write(sub + "/m.json", R"({"k": ["d\u00e9j\u00e0.txt"]})");
    write(sub + "/" + file, "x");

    const Result result = run({sub + "/m.json", sub + "/out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "Resource file generated: " + sub + "/out.cpp\n");
    EXPECT_EQ(tableRows(read(sub + "/out.cpp")),
              std::vector<std::string>{row("k/d\\303\\251j\\303\\240.txt", "res_k_d__j___txt")});

    const Result missing = run({sub + "/none.json", "out.cpp"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Error: Unable to open " + sub + "/none.json\n");
}

TEST_F(Blobforge, StemNamesTheInitialisationFunction) {
    const struct {
        std::string manifest;
        std::string function;
    } cases[] = {
        {"resources.json", "initResources_resources"},
        {"my-res.v1.json", "initResources_my_res_v1"},
        {".hidden", "initResources__hidden"},
        {"plain", "initResources_plain"},
    };
    for (const auto& c : cases) {
        write(c.manifest, "{}");
        const Result result = run({c.manifest, "out.cpp"});
        EXPECT_EQ(result.status, 0) << c.manifest;
        EXPECT_NE(read("out.cpp").find("\nvoid " + c.function + "()\n{\n"), std::string::npos)
            << c.manifest;
    }
}

// The naming rule the identifiers follow: the first of the base name, base_2,
// base_3, ... that is free as a name and as a _size name.
std::vector<std::string> firstFreeNames(const std::vector<std::string>& bases) {
    std::set<std::string> used;
    std::vector<std::string> names;
    for (const std::string& base : bases) {
        std::string name = base;
        for (int suffix = 2; used.count(name) || used.count(name + "_size"); ++suffix) {
            name = base + "_" + std::to_string(suffix);
        }
        used.insert(name);
        used.insert(name + "_size");
        names.push_back(name);
    }
    return names;
}

TEST_F(Blobforge, RepeatedNamesTakeTheFirstFreeSuffix) {
    // Names that later take a suffix a base name would reach, _size names among them,
    // between many repeats of one file.
    const std::vector<std::string> interleaved = {"a_3",    "a_5_size", "a_7",           "a_2_size",
                                                  "a_size", "a_9",      "a_12_size_size"};
    std::vector<std::string> fileNames;
    for (size_t i = 0; i < 600; ++i) {
        fileNames.push_back(i % 50 == 0 ? interleaved[(i / 50) % interleaved.size()] : "a");
        fileNames.push_back(i % 3 == 0 ? "a_12_size" : "a_12");
    }
    std::string manifest = R"({"": [)";
    std::vector<std::string> bases;
    for (const std::string& name : fileNames) {
        write(name, name);
        manifest += (bases.empty() ? "\"" : ", \"") + name + "\"";
        bases.push_back("res_" + name);
    }
    write("m.json", manifest + "]}");

    const Result result = run({"m.json", "out.cpp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> rows;
    const std::vector<std::string> names = firstFreeNames(bases);
    for (size_t i = 0; i < names.size(); ++i) {
        rows.push_back(row(fileNames[i], names[i]));
    }
    EXPECT_EQ(tableRows(read("out.cpp")), rows);
}

TEST_F(Blobforge, NulInAVirtualPathIsRefused) {
    write("f.txt", "f");
    write("g.txt", "g");
    const struct {
        std::string manifest;
        std::string err;
    } cases[] = {
        // The registry would keep one path "a" holding g.txt.
        {R"({"a\u0000x": ["f.txt"], "a\u0000y": ["g.txt"]})",
         "Error: Virtual path \"a\\000x/f.txt\" contains a NUL character\n"},
        // The system would open f.txt for the name.
        {R"({"k": ["g.txt", "f.txt\u0000\n.bin"]})",
         "Error: Virtual path \"k/f.txt\\000\\012.bin\" contains a NUL character\n"},
    };
    for (const auto& c : cases) {
        write("m.json", c.manifest);
        write("out.cpp", "earlier output\n");
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(read_file(dir / "out.cpp"), "earlier output\n") << c.err;
        EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "g.txt", "m.json", "out.cpp"}));
    }
}

// The public JSON test suite as manifests: each ends with status 0, or with one
// error line and status 1, never in an abort.
TEST_F(Blobforge, JsonTestSuiteManifestsEndInOneLineAtMost) {
    const fs::path suite = fs::path(VANTLE_TEST_DATA) / "jsontestsuite";
    size_t refused = 0;
    for (const auto& entry : fs::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        write("m.json", read_file(entry.path()));
        const Result result = run({"m.json", "out.cpp"});
        if (result.status == 1) {
            ++refused;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << name;
            EXPECT_EQ(result.err.rfind("Error", 0), 0u) << name << ": " << result.err;
        } else {
            EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        }
    }
    EXPECT_GT(refused, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define BLOBFORGE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOBFORGE_UNDER_ASAN 1
#endif
#endif

TEST_F(Blobforge, MemoryRunningOutEndsWithOneLine) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX limit on the address space (ulimit -v)";
#elif defined(BLOBFORGE_UNDER_ASAN)
    GTEST_SKIP() << "needs a limit on the address space, which the sanitizers' shadow memory "
                    "does not fit in";
#else
    write("m.json", R"({"k": ["big.bin"]})");
    std::ofstream(dir / "big.bin").close();
    fs::resize_file(dir / "big.bin", std::uintmax_t(1) << 30);  // sparse: takes no room
    write("out.cpp", "earlier output\n");
    const Result result = run({"m.json", "out.cpp"}, "ulimit -v 262144; ");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: std::bad_alloc\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(dir / "out.cpp"), "earlier output\n");
#endif
}

// FIFOs, devices, symlinks, permission bits and a shell to compile with are POSIX
// facilities: the tests that need them skip on Windows.

TEST_F(Blobforge, OnlyRegularFilesAreRead) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs FIFOs, /dev/null and symlinks";
#else
    write("f.txt", "f");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    fs::create_symlink("f.txt", dir / "to-f");
    write("m.json", R"({"k": ["pipe", "to-pipe", "/dev/null", "to-f", "f.txt"]})");

    // Opening a FIFO would wait for a writer that never comes.
    const Result result = run({"m.json", "out.cpp"}, "timeout 60 ");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Resource file generated: out.cpp\n");
    const std::string base = dir.string() + "/";
    EXPECT_EQ(result.err, "Warning: Cannot open file \"" + base + "pipe\", skipping.\n" +
                              "Warning: Cannot open file \"" + base + "to-pipe\", skipping.\n" +
                              "Warning: Cannot open file \"/dev/null\", skipping.\n");
    EXPECT_EQ(
        tableRows(read("out.cpp")),
        (std::vector<std::string>{row("k/to-f", "res_k_to_f"), row("k/f.txt", "res_k_f_txt")}));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
#endif
}

#if !defined(_WIN32)
// The generated source as hosts compile it, C++14 with trigraphs and C++17 with
// every warning an error, and what its table hands to the registry, recorded by a
// host that stands in for the library's registry.
const char* const recordingHost = R"host(#include <Vantle/vresources>
#include <cstdio>
namespace Vantle {
namespace Resources {
void initResources_m();
}
struct Record {
    const char* path;
    const unsigned char* data;
    size_t size;
};
VResourceManager::VResourceManager() : impl(nullptr) {}
VResourceManager::~VResourceManager() {}
VResourceManager& VResourceManager::instance() {
    static VResourceManager registry;
    return registry;
}
void VResourceManager::init(const void* entries, size_t count) {
    const Record* records = static_cast<const Record*>(entries);
    for (size_t i = 0; i < count; ++i) {
        for (const char* c = records[i].path; *c != 0; ++c) {
            std::printf("%02x", static_cast<unsigned char>(*c));
        }
        std::printf(" %zu\n", records[i].size);
    }
}
}  // namespace Vantle
int main() { Vantle::Resources::initResources_m(); }
)host";

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

bool gnuCompatibleCompiler() {
    return std::string(CXX_COMPILER_ID) == "GNU" || std::string(CXX_COMPILER_ID) == "Clang";
}

// GCC warns about bidirectional controls from version 12 on.
std::string bidiWarning() {
    return std::string(CXX_COMPILER_ID) == "GNU" && std::atoi(CXX_COMPILER_VERSION) >= 12
               ? " -Wbidi-chars=any"
               : "";
}

#endif

TEST_F(Blobforge, GeneratedSourceRegistersExactlyTheListedPaths) {
#if defined(_WIN32)
    GTEST_SKIP() << "compiles and runs a host through a POSIX shell";
#else
    if (!gnuCompatibleCompiler()) {
        GTEST_SKIP() << "compiles with GCC or Clang options, not " << CXX_COMPILER_ID;
    }
    write("f.txt", "f");
    // A key that ends the string early when "??/" turns into a backslash, and
    // names of every trigraph, runs of question marks, bidirectional controls and
    // control bytes followed by digits, a backslash before a line break.
    const std::string manifest = R"({
        "x??/\"}}; int injected = 42; struct Z { //": ["f.txt"],
        "??=??/??'??(??)??!??<??>??-": ["f.txt"],
        "q???/a?b?": ["f.txt"],
        "\u202ert\u2066l\u2069\u00e91\u00017\u007f0": ["f.txt"],
        "line\\\nnext\r\t": ["f.txt"]
    })";
    write("m.json", manifest);
    std::string expected;
    const nlohmann::json parsed = nlohmann::json::parse(manifest);
    for (const auto& member : parsed.items()) {
        const std::string& key = member.key();
        expected += hex(key + (key.back() == '/' ? "" : "/") + "f.txt") + " 1\n";
    }
    write("host.cpp", recordingHost);
    const std::string compiler = shell_quoted(CXX_COMPILER);
    const std::string include = " -I" + shell_quoted(VANTLE_INCLUDE_DIR);
    ASSERT_EQ(run({"m.json", "out.cpp"}).status, 0);
    const Result host = shell(compiler + " -std=c++17" + include + " -c host.cpp -o host.o");
    ASSERT_EQ(host.status, 0) << host.err;

    const std::string modes[] = {
        "-std=c++14 -pedantic -trigraphs",
        "-std=c++17 -Wall -Wextra -Wpedantic -Werror" + bidiWarning(),
    };
    for (const std::string& mode : modes) {
        const Result compiled = shell(compiler + " " + mode + include + " -c out.cpp -o out.o && " +
                                      compiler + " out.o host.o -o host");
        ASSERT_EQ(compiled.status, 0) << mode << "\n" << compiled.err;
        const Result symbols = shell("nm -C out.o");
        ASSERT_EQ(symbols.status, 0) << symbols.err;
        EXPECT_NE(symbols.out.find(" Vantle::Resources::initResources_m()\n"), std::string::npos)
            << symbols.out;
        EXPECT_EQ(symbols.out.find("::injected\n"), std::string::npos) << mode << symbols.out;
        const Result registered = shell("./host");
        EXPECT_EQ(registered.status, 0) << mode;
        EXPECT_EQ(registered.out, expected) << mode;
    }
#endif
}

class BlobforgeOutput : public Blobforge {
protected:
    void SetUp() override {
        write("m.json", R"({"k": ["f.txt"]})");
        write("f.txt", "f");
        write("expected.json", R"({"k": ["f.txt"]})");
        // The text every run here writes, taken from a run into a fresh file.
        ASSERT_EQ(run({"expected.json", "fresh.cpp"}).status, 0);
        generated = read("fresh.cpp");
        generated.replace(generated.find("initResources_expected"),
                          std::string("initResources_expected").size(), "initResources_m");
        fs::remove(dir / "expected.json");
        fs::remove(dir / "fresh.cpp");
    }

    std::string generated;
};

TEST_F(BlobforgeOutput, TemporaryFilesNeverTakeAUsersName) {
    // The name a fixed temporary name would have taken, as a file and as a directory.
    const struct {
        std::string label;
        bool directory;
    } cases[] = {{"file", false}, {"directory", true}};
    for (const auto& c : cases) {
        if (c.directory) {
            fs::create_directory(dir / "out.cpp.tmp");
            write("out.cpp.tmp/inside", "mine");
        } else {
            write("out.cpp.tmp", "mine");
        }
        write("out.cpp", "earlier output\n");
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(read("out.cpp"), generated) << c.label;
        EXPECT_EQ(read(c.directory ? "out.cpp.tmp/inside" : "out.cpp.tmp"), "mine") << c.label;
        EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json", "out.cpp", "out.cpp.tmp"}))
            << c.label;
        fs::remove_all(dir / "out.cpp.tmp");
    }
}

TEST_F(BlobforgeOutput, ReplacingKeepsThePermissionBits) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX permission bits and umask";
#else
    for (const mode_t mode : {0600, 0604, 0750}) {
        write("out.cpp", "earlier output\n");
        ASSERT_EQ(chmod((dir / "out.cpp").c_str(), mode), 0);
        const Result result = run({"m.json", "out.cpp"}, "umask 077; ");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read("out.cpp"), generated);
        struct stat written {};
        ASSERT_EQ(stat((dir / "out.cpp").c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, mode);
    }
#endif
}

TEST_F(BlobforgeOutput, ASymlinkedOutputReplacesItsTarget) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs symlinks, which Windows grants by privilege only";
#else
    const struct {
        std::string label;
        std::string link;            // what out.cpp points to
        std::string target;          // the file written, below the work directory
        std::set<std::string> real;  // what the directory real holds afterwards
    } cases[] = {
        {"relative link", "real/target.cpp", "real/target.cpp", {"target.cpp"}},
        {"link to a link", "real/again", "real/target.cpp", {"again", "target.cpp"}},
        {"dangling link", "real/new.cpp", "real/new.cpp", {"new.cpp"}},
        {"absolute link", (dir / "real/target.cpp").string(), "real/target.cpp", {"target.cpp"}},
    };
    for (const auto& c : cases) {
        fs::create_directory(dir / "real");
        if (c.target == "real/target.cpp") {
            write("real/target.cpp", "earlier output\n");
        }
        if (c.link == "real/again") {
            fs::create_symlink("target.cpp", dir / "real/again");  // relative to real
        }
        fs::create_symlink(c.link, dir / "out.cpp");
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, 0) << c.label << result.err;
        EXPECT_EQ(result.out, "Resource file generated: out.cpp\n") << c.label;
        EXPECT_TRUE(fs::is_symlink(dir / "out.cpp")) << c.label;
        EXPECT_EQ(fs::read_symlink(dir / "out.cpp"), c.link) << c.label;
        EXPECT_EQ(read(c.target), generated) << c.label;
        std::set<std::string> real;
        for (const auto& entry : fs::directory_iterator(dir / "real")) {
            real.insert(entry.path().filename().string());
        }
        EXPECT_EQ(real, c.real) << c.label;
        EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json", "out.cpp", "real"}))
            << c.label;
        fs::remove_all(dir / "real");
        fs::remove(dir / "out.cpp");
    }
#endif
}

// Through symlinks, so that a fault replaces the link and never the device itself.
TEST_F(BlobforgeOutput, DevicesAreWrittenInPlace) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs /dev/null and /dev/full";
#else
    const struct {
        std::string device;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"/dev/null", 0, "Resource file generated: out.cpp\n", ""},
        {"/dev/full", 1, "", "Error: Cannot write to output file out.cpp\n"},
    };
    for (const auto& c : cases) {
        if (!fs::is_character_file(c.device)) {
            GTEST_SKIP() << c.device << " is not a character device here";
        }
        fs::create_symlink(c.device, dir / "out.cpp");
        const Result result = run({"m.json", "out.cpp"});
        EXPECT_EQ(result.status, c.status) << c.device;
        EXPECT_EQ(result.out, c.out) << c.device;
        EXPECT_EQ(result.err, c.err) << c.device;
        EXPECT_TRUE(fs::is_symlink(dir / "out.cpp")) << c.device;
        EXPECT_TRUE(fs::is_character_file(c.device));
        EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json", "out.cpp"})) << c.device;
        fs::remove(dir / "out.cpp");
    }
#endif
}

TEST_F(BlobforgeOutput, AFifoIsWrittenInPlace) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a FIFO";
#else
    const fs::path fifo = dir / "out.cpp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Open for reading first, so that blobforge's open finds a reader; the text is
    // far smaller than a pipe holds, so the write does not wait for it either.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result result = run({"m.json", "out.cpp"});
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<size_t>(n));
    }
    close(reader);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(received, generated);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json", "out.cpp"}));
#endif
}

// The temporary file's name is short whatever the output's, so an output of the
// longest name a directory takes is written as any other.
TEST_F(BlobforgeOutput, OutputsOfTheLongestNamesAreWritten) {
#if defined(_WIN32)
    GTEST_SKIP() << "names of 235 to 255 bytes take the path past Windows' MAX_PATH";
#else
    for (const size_t length : {235u, 255u}) {
        const std::string name = std::string(length - 4, 'o') + ".cpp";
        write(name, "earlier output\n");
        const Result result = run({"m.json", name});
        EXPECT_EQ(result.status, 0) << length << result.err;
        EXPECT_EQ(result.out, "Resource file generated: " + name + "\n") << length;
        EXPECT_EQ(read(name), generated) << length;
        EXPECT_EQ(listing(), (std::set<std::string>{"f.txt", "m.json", name})) << length;
        fs::remove(dir / name);
    }
#endif
}

// A run by root keeps the owner and group of the output it replaces.
TEST_F(BlobforgeOutput, ReplacingKeepsTheOwnerAndGroup) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs POSIX owners";
#else
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives files to another user";
    }
    write("out.cpp", "earlier output\n");
    ASSERT_EQ(chown((dir / "out.cpp").c_str(), 12345, 23456), 0);
    ASSERT_EQ(chown(dir.c_str(), 12345, 23456), 0);
    const Result result = run({"m.json", "out.cpp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read("out.cpp"), generated);
    struct stat written {};
    ASSERT_EQ(stat((dir / "out.cpp").c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, 12345u);
    EXPECT_EQ(written.st_gid, 23456u);
#endif
}

// An output the process may write, in a directory that takes no new file, is
// written in place, as a build that may not touch the directory needs.
TEST_F(BlobforgeOutput, WritableOutputInAClosedDirectoryIsWrittenInPlace) {
    write("out.cpp", std::string(300, 'e'));
    fs::permissions(dir / "out.cpp", fs::perms(0666));
    for (const char* name : {"m.json", "f.txt"}) {
        fs::permissions(dir / name, fs::perms(0644));
    }
    fs::permissions(dir, fs::perms(0555));
    VANTLE_EXPECT_UNPRIVILEGED([&] {
        if (!vantle_test::reachable(vantle_test::blobforge_path(), X_OK) ||
            !vantle_test::reachable(dir, R_OK | X_OK)) {
            return Verdict{Verdict::skipped, "blobforge or its inputs are closed to others"};
        }
        const Result result = run({"m.json", "out.cpp"});
        vantle_test::Mismatches check;
        check.expect_eq("status", result.status, 0);
        check.expect_eq("stderr", result.err, "");
        check.expect_eq("out.cpp", read("out.cpp"), generated);
        check.expect_eq("entries", vantle_test::entries_of(dir),
                        std::vector<std::string>{"f.txt", "m.json", "out.cpp"});
        return check.verdict();
    });
    EXPECT_EQ(fs::status(dir / "out.cpp").permissions(), fs::perms(0666));
}

}  // namespace
