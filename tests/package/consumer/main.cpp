// A host: builds a style from JSON, reads style sets compiled into itself, and
// prints what it finds. It instantiates the templates of the public headers, so a
// strict host's warnings see their code too.
#include <Vantle/vantle>

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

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
    if (attribute->type_index() == 3) {
        std::cout << attribute->as<std::string>({"hover"}, nullptr) << std::endl;
    } else if (attribute->type_index() == 1) {
        std::cout << attribute->as<double>({}, style) << std::endl;
    } else {
        std::cerr << "unexpected value type " << attribute->type_index() << std::endl;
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
    if (button == nullptr || host.find_children<Vantle::VStyle>(true).size() != 2) {
        std::cerr << "Panel/Button not found" << std::endl;
        return 1;
    }
    std::cout << button->path() << std::endl;
    if (!print_value(button, "color")) {
        return 1;
    }
    Vantle::VAttribute* extra = Vantle::create_child<Vantle::VAttribute>(
        button, "extra",
        nlohmann::json(Vantle::split<std::vector<std::string>>("0:#fff,1:#000", ',')));
    extra->on_change([] {});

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
