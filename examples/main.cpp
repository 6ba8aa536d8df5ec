// A small host application: it ships one style set compiled in and one on disk,
// loads two themes and a user style, switches between them and shows how the
// effective values of a few attributes follow.
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <Vantle/vantle>

namespace Vantle::Resources {
void initResources_builtin();
}

namespace {

using Vantle::VAttribute;
using Vantle::VController;

// The effective value as text, whatever its type.
std::string effective(VAttribute* attribute, const std::vector<std::string>& states) {
    // Each type is tried in turn (string, number, bool, list of gradient stops), and the first
    // `as` that does not throw `std::bad_variant_access` gives the text. Any other exception
    // passes straight out to the caller.
    try {
        return attribute->as<std::string>(states, nullptr);
    } catch (const std::bad_variant_access&) {
    }
    try {
        std::ostringstream number;
        number << attribute->as<double>(states, nullptr);
        return number.str();
    } catch (const std::bad_variant_access&) {
    }
    try {
        return attribute->as<bool>(states, nullptr) ? "true" : "false";
    } catch (const std::bad_variant_access&) {
    }
    try {
        std::string joined;
        for (const auto& stop : attribute->as<std::vector<std::string>>(states, nullptr)) {
            // A space goes only between stops, so {"0:#ffffff", "1:#000000"} prints as "[0:#ffffff
            // 1:#000000]".
            joined += (joined.empty() ? "" : " ") + stop;
        }
        return "[" + joined + "]";
    } catch (const std::bad_variant_access&) {
    }
    // This is reached only when no type matched.
    return "(empty)";
}

// `style` may be a nested path such as "Button/Label", which `find_style` resolves.
struct Row {
    std::string style;
    std::string attribute;
};

const std::vector<Row> rows = {
    {"Button", "background"},        {"Button", "foreground"}, {"Button", "radius"},
    {"ToolButton", "background"},    {"ToolButton", "radius"}, {"Button/Label", "font"},
    {"Panel", "background"},         {"Panel", "border"},      {"Dialog", "background"},
    {"Dialog/Footer", "background"},
};

// The four state sets give the table's four columns in header order, so an entry here needs a
// matching header and width in print_table.
const std::vector<std::vector<std::string>> state_sets = {
    {}, {"hover"}, {"active", "hover"}, {"focus"}};

void print_table(const std::string& title) {
    auto& controller = VController::instance();
    std::cout << "\n== " << title << " ==\n";
    std::cout << std::left << std::setw(28) << "attribute" << std::setw(12) << "normal"
              << std::setw(12) << "hover" << std::setw(15) << "active:hover"
              << "focus\n";
    for (const auto& row : rows) {
        Vantle::VStyle* style = controller.find_style(row.style);
        // A style or attribute that is not found prints "(missing)" instead of being dereferenced.
        VAttribute* attribute = style ? style->find_attribute(row.attribute) : nullptr;
        std::cout << std::setw(28) << (row.style + "/" + row.attribute);
        if (attribute == nullptr) {
            std::cout << "(missing)\n";
            continue;
        }
        for (std::size_t i = 0; i < state_sets.size(); ++i) {
            // The third column is 15 wide, like its "active:hover" header, so values stay under
            // their headings.
            std::cout << std::setw(i == 2 ? 15 : 12) << effective(attribute, state_sets[i]);
        }
        std::cout << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The data directory comes from the first argument, or from the build-time default when there
    // is none.
    const std::string data = argc > 1 ? argv[1] : VANTLE_DEMO_DATA;
    // Keep the destruction log of the library's objects out of the way.
    Vantle::set_log_function([](const std::string&) {});
    auto& controller = VController::instance();

    std::vector<std::string> signals;
    // Signals are collected and printed after all the tables, so the tables stay unbroken and the
    // order of the events shows.
    controller.on_theme_added([&signals](Vantle::VTheme* theme) {
        signals.push_back("theme added: " + theme->display_id());
    });

    // The compiled-in resources are registered before the "builtin/" prefix is included, so that
    // the prefix can select them.
    Vantle::Resources::initResources_builtin();
    controller.include_internal("builtin/");
    controller.include(data + "/styles");
    controller.load_themes(data + "/themes");
    controller.load_user_styles(data + "/user-styles");

    for (const auto& path : {"Button/background", "Panel/background", "Button/radius"}) {
        const std::string text = path;
        const auto slash = text.rfind('/');
        VAttribute* attribute =
            controller.find_style(text.substr(0, slash))->find_attribute(text.substr(slash + 1));
        // `text` is captured by value because the loop's string ends with each pass. `signals` is
        // captured by reference and lives until main returns.
        attribute->on_change([&signals, text]() { signals.push_back("changed: " + text); });
    }

    std::cout << "Themes:";
    for (const auto& theme : controller.themes()) {
        std::cout << " [" << theme.first << "]";
    }
    std::cout << "\nUser styles:";
    for (const auto& style : controller.styles()) {
        std::cout << " [" << style.first << "]";
    }
    std::cout << "\n";

    // Each theme is activated in map order. Any `on_change` callback it fires lands between the
    // "--" markers pushed here.
    for (const auto& theme : controller.themes()) {
        signals.push_back("-- set_active_theme(" + theme.second->object_name() + ")");
        controller.set_active_theme(theme.second.get());
        print_table("Theme " + theme.second->object_name());
    }

    signals.push_back("-- toggle_custom_style(Compact) on");
    // The same call switches Compact on here and off again below, so the last table should match
    // the plain active theme.
    controller.toggle_custom_style("Compact");
    print_table("Theme " + controller.active_theme()->object_name() + " + Compact");

    signals.push_back("-- toggle_custom_style(Compact) off");
    controller.toggle_custom_style("Compact");
    print_table("Theme " + controller.active_theme()->object_name() + " without Compact");

    std::cout << "\nSignals received:\n";
    for (const auto& line : signals) {
        std::cout << "  " << line << "\n";
    }
    return 0;
}
