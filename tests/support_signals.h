// A log of the signals that attributes and styles fire, in firing order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vstyle>

namespace vantle_test {

// Records a text each time a watched signal fires. Declare it before the objects
// it watches, so it outlives the signals they fire while they are destroyed.
class SignalLog {
public:
    // Records `text` for every change signal of the attribute.
    void record_change(Vantle::VAttribute* attribute, const std::string& text) {
        attribute->on_change([this, text] { events.push_back(text); });
    }
    // Records `text` for every link-change signal of the attribute.
    void record_link_change(Vantle::VAttribute* attribute, const std::string& text) {
        attribute->on_link_change([this, text] { events.push_back(text); });
    }
    // Records `text` for every style-applied signal of the style.
    void record_applied(Vantle::VStyle* style, const std::string& text) {
        style->on_style_applied([this, text] { events.push_back(text); });
    }

    // "<label>.change" and "<label>.link" for the attribute.
    void watch(Vantle::VAttribute* attribute, const std::string& label) {
        record_change(attribute, label + ".change");
        record_link_change(attribute, label + ".link");
    }
    // "<label>.applied" for the style.
    void watch_style(Vantle::VStyle* style, const std::string& label) {
        record_applied(style, label + ".applied");
    }

    // How often one event was recorded.
    long count(const std::string& event) const {
        return std::count(events.begin(), events.end(), event);
    }

    void clear() { events.clear(); }

    std::vector<std::string> events;
};

}  // namespace vantle_test
