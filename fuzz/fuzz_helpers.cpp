// The text helpers, checked against properties that hold for every text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <Vantle/vhelpers>

#include "fuzz_common.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

std::string without_blanks(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c != ' ' && c != '\n' && c != '\r') {
            result += c;
        }
    }
    return result;
}

void check_split(const std::string& text, char delimiter) {
    const auto parts = Vantle::split<std::vector<std::string>>(text, delimiter);
    const auto deque_parts = Vantle::split<std::deque<std::string>>(text, delimiter);
    check(std::equal(parts.begin(), parts.end(), deque_parts.begin(), deque_parts.end()));

    // Joined with the delimiter, the parts give the text less one trailing delimiter.
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            joined += delimiter;
        }
        joined += parts[i];
        check(parts[i].find(delimiter) == std::string::npos);
    }
    std::string expected = text;
    if (!expected.empty() && expected.back() == delimiter) {
        expected.pop_back();
    }
    check(joined == expected);

    // One part per delimiter, plus one for a text after the last delimiter.
    const auto delimiters = static_cast<size_t>(std::count(text.begin(), text.end(), delimiter));
    const bool tail = !text.empty() && text.back() != delimiter;
    check(parts.size() == delimiters + (tail ? 1 : 0));
}

void check_remove_whitespace(const std::string& text) {
    const std::string stripped = Vantle::remove_whitespace(text);
    // Only blanks are dropped, and once they are gone a second pass finds none:
    // the quote state never depends on a blank outside a string.
    check(without_blanks(stripped) == without_blanks(text));
    check(Vantle::remove_whitespace(stripped) == stripped);
    if (text.find('"') == std::string::npos) {
        check(stripped == without_blanks(text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    const std::string text = fuzz::text_of(data, size);
    check_split(text, '/');
    check_split(text, ':');
    check_remove_whitespace(text);
    check_split(Vantle::remove_whitespace(text), '/');
    return 0;
}
