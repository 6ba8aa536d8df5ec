// Helpers for the style and attribute tests: a compact text of a style tree, so
// that a table row can say what a definition must build.
#pragma once

#include <Vantle/vattribute>
#include <Vantle/vlink>
#include <Vantle/vlog>
#include <Vantle/vstyle>

#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace vantle_test {

// 12, true, 'text', ['a','b']; the empty value writes nothing.
inline std::string dump_value(const Vantle::VAttributeValue& value) {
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
            break;
    }
    return out.str();
}

// name=value@absolute|relative[state,...]: the value part only when the value is
// not empty, the link part only when there is a link, the states (the attribute's
// own overrides, in child order) only when there are some. The value is value(),
// which is the own value while the link is unresolved.
inline std::string dump_attribute(Vantle::VAttribute* attribute) {
    std::string text = attribute->object_name();
    const std::string value = dump_value(attribute->value());
    if (!value.empty()) {
        text += "=" + value;
    }
    if (const Vantle::VLink* link = attribute->link()) {
        text += "@" + link->path() + "|" + link->relative_path();
    }
    const auto states = attribute->find_children<Vantle::VAttribute>(false);
    if (!states.empty()) {
        text += "[";
        for (size_t i = 0; i < states.size(); ++i) {
            text += (i == 0 ? "" : ",") + dump_attribute(states[i]);
        }
        text += "]";
    }
    return text;
}

// The children of the style in child order, whatever their file: attributes as
// above, child styles as name^base{children}, the ^base part only when the child
// has a base name.
inline std::string dump(const Vantle::VStyle* style) {
    std::string text;
    for (const auto& object : style->Vantle::VObject::children()) {
        text += text.empty() ? "" : ",";
        if (auto* attribute = dynamic_cast<Vantle::VAttribute*>(object.get())) {
            text += dump_attribute(attribute);
        } else if (auto* child = dynamic_cast<Vantle::VStyle*>(object.get())) {
            text += child->object_name();
            if (!child->base_name().empty()) {
                text += "^" + child->base_name();
            }
            text += "{" + dump(child) + "}";
        }
    }
    return text;
}

// The names of the style's direct children, attributes and styles, in child order.
inline std::vector<std::string> child_names(const Vantle::VStyle* style) {
    std::vector<std::string> names;
    for (const auto& object : style->Vantle::VObject::children()) {
        names.push_back(object->object_name());
    }
    return names;
}

// The style read from JSON text, with the given file.
inline Vantle::VStyle read_style(const std::string& json, const std::string& file = "f.json") {
    return Vantle::VStyle("S", nlohmann::json::parse(json), file);
}

// Collects the library's log lines while it lives; the previous sink is not
// known, so the default one is put back.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        Vantle::set_log_function(&LogCapture::record);
    }
    ~LogCapture() { Vantle::set_log_function(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> recorded;
        return recorded;
    }

private:
    static void record(const std::string& line) { lines().push_back(line); }
};

// Swaps the stream's buffer for a string while it lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : stream(stream), old(stream.rdbuf(text.rdbuf())) {}
    ~StreamCapture() { stream.rdbuf(old); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    std::string str() const { return text.str(); }

private:
    std::ostream& stream;
    std::ostringstream text;
    std::streambuf* old;
};

}  // namespace vantle_test
