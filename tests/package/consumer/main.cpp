// A host: builds a style from JSON, reads style sets compiled into itself, and
// prints what it finds.
#include <Vantle/vstyle>

#include <Vantle/vantle>

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <variant>

namespace Vantle::Resources {
void initResources_host_styles();
}  // namespace Vantle::Resources

namespace {

// The destruction lines would mix with the output that the check compares.
void quiet(const std::string&) {}

bool print_value(Vantle::VStyle* style, const std::string& name) {
    Vantle::VAttribute* attribute = style->find_attribute(name);
    if (attribute == nullptr) {
        std::cerr << "no attribute " << name << " in " << style->path() << std::endl;
        return false;
    }
    const Vantle::VAttributeValue& value = attribute->value();
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::cout << *text << std::endl;
    } else if (const auto* number = std::get_if<double>(&value)) {
        std::cout << *number << std::endl;
    } else {
        std::cerr << "unexpected value type " << value.index() << std::endl;
        return false;
    }
    return true;
}

}  // namespace

int main() {
    Vantle::set_log_function(quiet);

    const auto definition = nlohmann::json::parse(R"({"Panel": {"Button": {"color": "#ff0000"}}})");
    Vantle::VStyle host("Host", definition, "host.json");
    Vantle::VStyle* button = host.find_item("Panel/Button");
    if (button == nullptr) {
        std::cerr << "Panel/Button not found" << std::endl;
        return 1;
    }
    std::cout << button->path() << std::endl;
    if (!print_value(button, "color")) {
        return 1;
    }

    Vantle::Resources::initResources_host_styles();
    Vantle::VController::instance().include_internal("host/");
    Vantle::VStyle* label = Vantle::VController::instance().find_style("Embedded/Label");
    if (label == nullptr) {
        std::cerr << "Embedded/Label not found" << std::endl;
        return 1;
    }
    std::cout << label->path() << std::endl;
    return print_value(label, "size") ? 0 : 1;
}
