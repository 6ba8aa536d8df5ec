// Helpers for the tests that load style sets, themes and user styles from disk
// and from compiled-in resources: temporary directory trees, stream and log
// capture, registered resource texts and the expected message texts.
#pragma once

#include <Vantle/vantle>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace vantle_files {

// Redirects a standard stream into a buffer for as long as it lives.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream)
        : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(old); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::string text() const { return buffer.str(); }
    void clear() { buffer.str(std::string()); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* old;
};

// Collects the library's log lines for as long as it lives; the sink is a plain
// function, so the lines go to one process-wide list.
class LogLines {
public:
    LogLines() {
        store().clear();
        Vantle::set_log_function([](const std::string& line) { store().push_back(line); });
    }
    ~LogLines() { Vantle::set_log_function(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const std::vector<std::string>& lines() const { return store(); }
    void clear() { store().clear(); }

private:
    static std::vector<std::string>& store() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir() {
        // Tests run in parallel processes: a random part keeps their directories apart.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("vantle-files-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes to the relative path, making the directories on the way.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return file;
    }

    std::filesystem::path make_dir(const std::string& relative) const {
        const std::filesystem::path dir = path_ / relative;
        std::filesystem::create_directories(dir);
        return dir;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A path as the library's messages write it: in double quotes, with a backslash
// before each quote and backslash.
inline std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

// The description of the parse error the JSON library reports for the text, or
// the empty text when it reports none (the text parses, or fails another way).
inline std::string parse_error_of(const std::string& text) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        (void)parsed;
    } catch (const nlohmann::json::parse_error& error) {
        return error.what();
    } catch (const std::exception&) {
    }
    return std::string();
}

// The record layout the resource registry reads.
struct TestResourceEntry {
    const char* path;
    const unsigned char* data;
    size_t size;
};

// Registers each (virtual path, bytes) pair; the bytes stay alive for the process,
// as the registry requires.
inline void register_resources(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::deque<std::string> kept;
    std::vector<TestResourceEntry> table;
    for (const auto& file : files) {
        kept.push_back(file.first);
        const std::string& path = kept.back();
        kept.push_back(file.second);
        const std::string& bytes = kept.back();
        table.push_back(
            {path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }
    Vantle::VResourceManager::instance().init(table.data(), table.size());
}

// 12, true, 'text', ['a','b'], or - for the empty value.
inline std::string describe(const Vantle::VAttributeValue& value) {
    std::ostringstream out;
    switch (value.index()) {
        case 1:
            out << std::get<double>(value);
            break;
        case 2:
            out << (std::get<bool>(value) ? "true" : "false");
            break;
        case 3:
            out << "'" << std::get<std::string>(value) << "'";
            break;
        case 4: {
            out << "[";
            const auto& texts = std::get<std::vector<std::string>>(value);
            for (size_t i = 0; i < texts.size(); ++i) {
                out << (i == 0 ? "" : ",") << "'" << texts[i] << "'";
            }
            out << "]";
            break;
        }
        default:
            out << "-";
            break;
    }
    return out.str();
}

// The value of the style's attribute: "<no style>" or "<no attribute>" when
// either is missing.
inline std::string value_at(Vantle::VStyle* style, const std::string& attribute) {
    if (style == nullptr) {
        return "<no style>";
    }
    Vantle::VAttribute* found = style->find_attribute(attribute);
    if (found == nullptr) {
        return "<no attribute>";
    }
    return describe(found->value());
}

// The names of the style's child styles, in child order, whatever their file.
inline std::vector<std::string> style_names(const Vantle::VStyle* style) {
    std::vector<std::string> names;
    for (const Vantle::VStyle* child : style->find_children<Vantle::VStyle>(false)) {
        names.push_back(child->object_name());
    }
    return names;
}

}  // namespace vantle_files
