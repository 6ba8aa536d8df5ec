// blobforge: turns a JSON manifest of files into one C++ source file that embeds
// them and registers them with Vantle's resource registry.
//
//     blobforge <resource_json_file> <output_cpp_file>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ios>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vreplace_file.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

namespace fs = std::filesystem;

namespace {

// Texts and paths meet in UTF-8: the manifest's names are UTF-8, and on Windows a
// path is wide, while a plain std::string would be converted through the C locale's
// code page, which garbles every character outside ASCII.
fs::path pathFromText(const std::string& text) {
    return fs::u8path(text);
}

// (virtual path, identifier) of every embedded file, in processing order.
using ResourceEntries = std::vector<std::pair<std::string, std::string>>;

// One array block, kept as the bytes it is made of: its text is six times their
// size, so it is generated piece by piece while the output is written.
struct ArrayBlock {
    std::vector<unsigned char> bytes;
    std::string identifier;
};

// What the embedded files contribute to the generated text.
struct Embedding {
    std::vector<ArrayBlock> arraysStream;
    ResourceEntries resourceEntries;
    // Every array name and _size name handed out so far.
    std::set<std::string> usedNames;
    // Per base name, the suffix its next search starts from (1 stands for the base
    // name itself).
    std::map<std::string, size_t> nextSuffix;
};

constexpr size_t valuesPerLine = 16;
// "\n    " and 16 times "0xNN, ".
constexpr size_t lineLength = 5 + 6 * valuesPerLine;
// Lines formatted per write: small enough to stay in cache.
constexpr size_t linesPerPiece = 4096;
constexpr std::streamsize readBlockSize = 1 << 20;

// "0xNN, " for each byte value: a file of any size is formatted by copying these.
using HexTable = std::array<std::array<char, 6>, 256>;

HexTable makeHexTable() {
    static const char digits[] = "0123456789abcdef";
    HexTable table{};
    for (size_t value = 0; value < table.size(); ++value) {
        table[value] = {'0', 'x', digits[value / 16], digits[value % 16], ',', ' '};
    }
    return table;
}

bool isAsciiLetterOrDigit(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

std::string sanitizeIdentifier(const std::string& text) {
    std::string identifier = text;
    for (char& character : identifier) {
        if (!isAsciiLetterOrDigit(character)) {
            character = '_';
        }
    }
    return identifier;
}

// The value lines of an array block: every 16 values a line break and four spaces,
// each value followed by ", " but the last.
void writeValueLines(const std::vector<unsigned char>& bytes, std::ostream& output) {
    static const HexTable hexTable = makeHexTable();
    const size_t lineCount = (bytes.size() + valuesPerLine - 1) / valuesPerLine;
    std::vector<char> piece(std::min(lineCount, linesPerPiece) * lineLength);
    for (size_t start = 0; start < bytes.size(); start += linesPerPiece * valuesPerLine) {
        const size_t end = std::min(bytes.size(), start + linesPerPiece * valuesPerLine);
        char* out = piece.data();
        for (size_t i = start; i < end; ++i) {
            if (i % valuesPerLine == 0) {
                std::memcpy(out, "\n    ", 5);
                out += 5;
            }
            std::memcpy(out, hexTable[bytes[i]].data(), 6);
            out += 6;
        }
        // The file's last value has no ", " after it.
        if (end == bytes.size()) {
            out -= 2;
        }
        output.write(piece.data(), out - piece.data());
    }
}

// ISO C++ has no zero-length arrays (MSVC rejects them, GCC and Clang warn): an
// empty file gets one 0x00 that its size leaves out.
void generateArrayCode(const std::vector<unsigned char>& bytes, const std::string& identifier,
                       std::ostream& output) {
    output << "static const unsigned char " << identifier << "[] = {";
    if (bytes.empty()) {
        output << "\n    0x00\n};\n";
        output << "static const size_t " << identifier << "_size = 0;\n";
        return;
    }
    writeValueLines(bytes, output);
    output << "\n};\n";
    output << "static const size_t " << identifier << "_size = sizeof(" << identifier << ");\n";
}

// The path in double quotes, with a backslash before each double quote and backslash.
std::string quoted(const fs::path& path) {
    std::ostringstream text;
    text << std::quoted(path.u8string());
    return text.str();
}

int reportAccessError(const fs::filesystem_error& error) {
    std::cerr << "Error: Cannot access " << quoted(error.path1()) << ": " << error.code().message()
              << "\n";
    return 1;
}

std::string joinVirtualPath(const std::string& virtualPrefix, const std::string& fileName) {
    if (virtualPrefix.empty() || virtualPrefix.back() == '/') {
        return virtualPrefix + fileName;
    }
    return virtualPrefix + "/" + fileName;
}

// Reads the whole file. False when it cannot be opened or read. The bytes come
// through a block that stays mapped: on virtual machines, letting the system fill a
// large fresh buffer directly costs more than copying into it here. A small file
// gets a block one byte larger than itself, read to its end in one call, as
// clearing a full block for each of many small files would cost more than reading
// them.
bool readFile(const fs::path& localFilePath, std::vector<unsigned char>& bytes) {
    std::ifstream file(localFilePath, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(localFilePath, error);
    if (!file || error) {
        return false;
    }
    bytes.reserve(size);
    const auto blockSize =
        static_cast<std::streamsize>(std::min<std::uintmax_t>(size + 1, readBlockSize));
    std::vector<char> block(static_cast<size_t>(blockSize));
    while (file.read(block.data(), blockSize) || file.gcount() > 0) {
        bytes.insert(bytes.end(), block.data(), block.data() + file.gcount());
    }
    return !file.bad();
}

std::string suffixedName(const std::string& identifier, size_t suffix) {
    return suffix == 1 ? identifier : identifier + "_" + std::to_string(suffix);
}

// Names that coincide (one virtual path listed twice, paths that sanitise alike, a
// name equal to another's _size name) would be defined twice: a later one takes the
// first free suffix _2, _3, ... so that the generated file always compiles. Names
// are only ever added, so every suffix below where a base name's last search ended
// is still taken: the next search starts there, and a file listed n times costs n
// probes instead of n * n / 2.
std::string uniqueIdentifier(const std::string& identifier, Embedding& embedding) {
    size_t& suffix = embedding.nextSuffix.try_emplace(identifier, 1).first->second;
    std::string candidate;
    do {
        candidate = suffixedName(identifier, suffix++);
    } while (embedding.usedNames.count(candidate) ||
             embedding.usedNames.count(candidate + "_size"));
    embedding.usedNames.insert(candidate);
    embedding.usedNames.insert(candidate + "_size");
    return candidate;
}

// The virtual path as the body of a string literal, so that the registry receives
// it unchanged whatever the compiler's options: a backslash and a double quote get
// a backslash, a "?" after a "?" is written "\?" (no "??" is left to begin a
// trigraph), and every byte outside printable ASCII is written as an escape of
// exactly three octal digits, which ends before a digit that follows it.
std::string literalForm(const std::string& virtualPath) {
    std::string literal;
    char previous = '\0';
    for (const char character : virtualPath) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '\\' || character == '"' || (character == '?' && previous == '?')) {
            literal += '\\';
            literal += character;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\%03o", byte);
            literal += escape;
        } else {
            literal += character;
        }
        previous = character;
    }
    return literal;
}

// False when the run must stop: the registry keys paths by their text up to the
// first NUL, so a path holding one would be registered as another.
bool embedFile(const std::string& virtualPrefix, const std::string& fileName,
               const fs::path& baseDir, Embedding& embedding) {
    const std::string virtualPath = joinVirtualPath(virtualPrefix, fileName);
    if (virtualPath.find('\0') != std::string::npos) {
        std::cerr << "Error: Virtual path \"" << literalForm(virtualPath)
                  << "\" contains a NUL character\n";
        return false;
    }
    const fs::path localFilePath = baseDir / pathFromText(fileName);
    // The type is known before anything is opened: opening a FIFO waits for a writer.
    const fs::file_status status = fs::status(localFilePath);
    if (!fs::exists(status)) {
        std::cerr << "Warning: File " << quoted(localFilePath) << " not found, skipping.\n";
        return true;
    }
    std::vector<unsigned char> bytes;
    if (!fs::is_regular_file(status) || !readFile(localFilePath, bytes)) {
        std::cerr << "Warning: Cannot open file " << quoted(localFilePath) << ", skipping.\n";
        return true;
    }
    const std::string identifier =
        uniqueIdentifier("res_" + sanitizeIdentifier(virtualPath), embedding);
    embedding.arraysStream.push_back({std::move(bytes), identifier});
    embedding.resourceEntries.emplace_back(virtualPath, identifier);
    return true;
}

bool embedMember(const std::string& virtualPrefix, const nlohmann::json& value,
                 const fs::path& baseDir, Embedding& embedding) {
    if (!value.is_array()) {
        std::cerr << "Warning: Value for key " << virtualPrefix << " is not an array, skipping.\n";
        return true;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            std::cerr << "Warning: File name in array for key " << virtualPrefix
                      << " is not a string, skipping.\n";
            continue;
        }
        if (!embedFile(virtualPrefix, element.get<std::string>(), baseDir, embedding)) {
            return false;
        }
    }
    return true;
}

std::string generateEntries(const ResourceEntries& resourceEntries) {
    std::string entriesStream;
    entriesStream += "struct ResourceEntry {\n";
    entriesStream += "    const char* path;\n";
    entriesStream += "    const unsigned char* data;\n";
    entriesStream += "    size_t size;\n";
    entriesStream += "};\n\n";
    entriesStream += "static const ResourceEntry resourceEntries[] = {\n";
    for (const auto& [virtualPath, identifier] : resourceEntries) {
        entriesStream += "    { \"" + literalForm(virtualPath) + "\", " + identifier + ", " +
                         identifier + "_size },\n";
    }
    if (resourceEntries.empty()) {
        // No zero-length array here either: one row that is never registered.
        entriesStream += "    { \"\", nullptr, 0 },\n";
    }
    entriesStream += "};\n";
    return entriesStream;
}

std::string generateInitialization(const std::string& stem, bool empty) {
    std::string resourceInitializationStream;
    resourceInitializationStream += "void initResources_" + stem + "()\n";
    resourceInitializationStream += "{\n";
    resourceInitializationStream += empty
                                        ? "    vResourceManager.init(resourceEntries, 0);\n"
                                        : "    vResourceManager.init(resourceEntries, "
                                          "sizeof(resourceEntries)/sizeof(resourceEntries[0]));\n";
    resourceInitializationStream += "};\n";
    return resourceInitializationStream;
}

// The three parts of the generated text, built before the output is touched.
struct GeneratedText {
    const std::vector<ArrayBlock>& arraysStream;
    const std::string& entriesStream;
    const std::string& resourceInitializationStream;
};

// A stream buffer over a C file: the temporary output is written through the
// handle that created it, as only the C library can create a file exclusively.
class CFileBuffer : public std::streambuf {
public:
    explicit CFileBuffer(std::FILE* file) : file(file) {}

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        return std::fputc(character, file) == EOF ? traits_type::eof() : character;
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        return static_cast<std::streamsize>(std::fwrite(data, 1, static_cast<size_t>(count), file));
    }

private:
    std::FILE* file;
};

// Writes the generated text; false when any of it failed.
bool writeGeneratedFile(std::FILE* file, const GeneratedText& text) {
    CFileBuffer buffer(file);
    std::ostream output(&buffer);
    output << "// Auto-generated resource file\n"
           << "#include <cstddef>\n"
           << "#include <Vantle/vresources>\n\n"
           << "namespace Vantle {\n"
           << "namespace Resources {\n\n";
    for (const ArrayBlock& block : text.arraysStream) {
        generateArrayCode(block.bytes, block.identifier, output);
        output << "\n";
    }
    output << "\n"
           << text.entriesStream << "\n"
           << text.resourceInitializationStream << "\n"
           << "} // namespace Resources\n"
           << "} // namespace Vantle\n";
    return !output.fail() && std::ferror(file) == 0;
}

// Opens the path for writing as text, in place.
std::FILE* openForWriting(const fs::path& path) {
#ifdef _WIN32
    std::FILE* file = nullptr;
    return _wfopen_s(&file, path.c_str(), L"w") == 0 ? file : nullptr;
#else
    return std::fopen(path.c_str(), "w");
#endif
}

// Only a regular output, or a missing one, is replaced by a rename (a writable
// output in a directory that takes no new file is written in place instead); a
// device or a FIFO is written in place, as such a file is meant to be written, and
// so is what cannot be told, whose open then fails.
bool writeOutput(const std::string& outputCppFile, const GeneratedText& text) {
    const fs::path outputPath = pathFromText(outputCppFile);
    const auto write = [&text](std::FILE* file) { return writeGeneratedFile(file, text); };
    fs::path target;
    if (Vantle::follow_links(outputPath, target)) {
        std::error_code error;
        const fs::file_status status = fs::status(target, error);
        if (fs::is_regular_file(status) || status.type() == fs::file_type::not_found) {
            // A file system without permission bits has none to keep.
            return Vantle::replace_file(target, status, Vantle::Permissions::kept_if_possible,
                                        write);
        }
    }
    std::FILE* file = openForWriting(outputPath);
    if (file == nullptr) {
        return false;
    }
    const bool written = write(file);
    return std::fclose(file) == 0 && written;
}

// False, after the manifest's error line, when it cannot be read or parsed.
bool readManifest(const std::string& resourceJsonFile, nlohmann::json& manifest) {
    // Read as bytes: the text mode of Windows would end the manifest at its first
    // byte 0x1a; its CR LF line ends are white space to the JSON parser.
    std::ifstream manifestStream(pathFromText(resourceJsonFile), std::ios::binary);
    if (!manifestStream) {
        std::cerr << "Error: Unable to open " << resourceJsonFile << "\n";
        return false;
    }
    try {
        manifest = nlohmann::json::parse(manifestStream);
    } catch (const nlohmann::json::exception& error) {
        // A syntax error, or a number too large to hold (out_of_range 406).
        std::cerr << "Error parsing JSON: " << error.what() << "\n";
        return false;
    } catch (const std::ios_base::failure&) {
        // Opened but unreadable, as a directory opens on some systems.
        std::cerr << "Error: Unable to open " << resourceJsonFile << "\n";
        return false;
    }
    return true;
}

int compileResources(const std::string& resourceJsonFile, const std::string& outputCppFile) {
    const fs::path jsonPath = fs::absolute(pathFromText(resourceJsonFile));
    const fs::path baseDir = jsonPath.parent_path();

    nlohmann::json manifest;
    if (!readManifest(resourceJsonFile, manifest)) {
        return 1;
    }
    Embedding embedding;
    for (const auto& member : manifest.items()) {
        if (!embedMember(member.key(), member.value(), baseDir, embedding)) {
            return 1;
        }
    }

    const std::string stem = sanitizeIdentifier(pathFromText(resourceJsonFile).stem().u8string());
    const std::string entriesStream = generateEntries(embedding.resourceEntries);
    const std::string resourceInitializationStream =
        generateInitialization(stem, embedding.resourceEntries.empty());

    if (!writeOutput(outputCppFile,
                     {embedding.arraysStream, entriesStream, resourceInitializationStream})) {
        std::cerr << "Error: Cannot write to output file " << outputCppFile << "\n";
        return 1;
    }
    std::cout << "Resource file generated: " << outputCppFile << "\n";
    return 0;
}

// The arguments in UTF-8. Windows hands main() its arguments in the system's
// code page, where names outside it are lost: they are taken from the wide
// command line instead.
std::vector<std::string> argumentsOf(int argc, char* argv[]) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? size - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        arguments.push_back(argument);
    }
    LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments = argumentsOf(argc, argv);
    if (arguments.size() != 2) {
        std::cerr << "Usage: blobforge <resource_json_file> <output_cpp_file>\n";
        return 1;
    }
    // Making the manifest path absolute and testing listed files can fail on names
    // the system rejects; that ends the run with one line, not an uncaught exception.
    try {
        return compileResources(arguments[0], arguments[1]);
    } catch (const fs::filesystem_error& error) {
        return reportAccessError(error);
    } catch (const std::exception& error) {
        // Anything else, such as memory running out for a large file, ends the run
        // with one line too.
        std::cerr << "Error: " << error.what() << "\n";
        return 1;
    }
}
