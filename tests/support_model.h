// Helpers for the style-model tests: a log of the signals that attributes and
// styles fire, in firing order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vstyle>

namespace Vantle::test {

// Records "<label>.change" and "<label>.link" for every attribute it watches.
// Declare it before the objects it watches, so it outlives the signals they fire
// while they are destroyed.
class SignalLog {
public:
    void watch(VAttribute* attribute, const std::string& label) {
        attribute->on_change([this, label] { events.push_back(label + ".change"); });
        attribute->on_link_change([this, label] { events.push_back(label + ".link"); });
    }

    void watch_style(VStyle* style, const std::string& label) {
        style->on_style_applied([this, label] { events.push_back(label + ".applied"); });
    }

    // How often one event was recorded.
    long count(const std::string& event) const {
        return std::count(events.begin(), events.end(), event);
    }

    void clear() { events.clear(); }

    std::vector<std::string> events;
};

}  // namespace Vantle::test
