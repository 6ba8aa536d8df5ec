// The file helper: reading a JSON file whole.
#include <Vantle/vhelpers>

#include <fstream>
#include <iterator>
#include <system_error>

#include "vinternal.h"

namespace Vantle {

// Only a regular file (symlinks followed) is opened: a FIFO blocks the open, a
// device such as /dev/zero never ends, and a failed read (a directory, an I/O
// error) throws out of the stream buffer. Read as bytes: the text mode of Windows
// would end the file at its first byte 0x1a, and the CR LF line ends it would fold
// are white space that goes anyway.
std::string load_json_file(const std::filesystem::path& path) {
    std::error_code error;
    std::string content;
    bool read = std::filesystem::is_regular_file(path, error);
    if (read) {
        std::ifstream file(path, std::ios::binary);
        read = file.is_open();
        try {
            if (read) {
                content.assign(std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>());
            }
        } catch (const std::ios_base::failure&) {
            read = false;
        }
    }
    if (!read) {
        report_error("Vantle::load_json_file: Could not read file: " + text_of(path));
        return std::string();
    }
    return remove_whitespace(content);
}

}  // namespace Vantle
