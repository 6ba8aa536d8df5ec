#include <Vantle/vattribute>

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>
#include <Vantle/vstyle>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VAttribute::Impl {
    VAttribute* attribute;
    VConnectionID style_change_connection;
    VAttribute* style_attribute = nullptr;
    std::unique_ptr<VLink> link;
    VAttributeValue own_value;
    VConnector<> change_connector;
    VConnector<> link_change_connector;

    // The dependents, in registration order, as a list threaded through their
    // records: an attribute stands in at most one list (its link target's), so
    // registering and leaving cost the same however many dependents there are.
    VAttribute* first_dependent = nullptr;
    VAttribute* last_dependent = nullptr;
    VAttribute* registered_with = nullptr;
    VAttribute* previous_dependent = nullptr;
    VAttribute* next_dependent = nullptr;

    // The attributes that hold this one as their style attribute, so they can
    // forget it when it is destroyed.
    std::vector<VAttribute*> style_holders;

    explicit Impl(VAttribute* owner) : attribute(owner) {}
    Impl(VAttribute* owner, VAttributeValue value)
        : attribute(owner), own_value(std::move(value)) {}
    Impl(VAttribute* owner, const nlohmann::json& definition);

    void init_value(const nlohmann::json& value);
    // Stores the value and fires the change signal, unless an unlinked attribute
    // already holds it.
    void store(const VAttributeValue& value);
    void take_link_paths(const std::string& absolute_link_path,
                         const std::string& relative_link_path);
    void read_written(const nlohmann::json& written);
    // Installs the attribute's link; the link knows its owner so that it keeps the
    // owner's registration with a target in step, however it is retargeted.
    void take_link(std::unique_ptr<VLink> new_link);

    void create_link(VAttribute* target);
    void create_link(VLink* link);
    void break_link(bool notify);
    std::vector<VAttribute*> dependent_attributes(bool recursive) const;
    std::vector<VAttribute*> direct_dependents() const;
    void update_link_dependencies();
    void resolve_links();

    void register_with(VAttribute* target);
    void unregister();
    // Makes the registration with a link target match the link.
    void sync_registration();
    void forget_style_attribute();
};

// ---- dependents bookkeeping ----

namespace {

// A link with the paths of `link` and no target: what a copy may take without
// pointing at anything that could go away.
std::unique_ptr<VLink> unresolved_copy(const VLink& link) {
    return std::make_unique<VLink>(link.path(), link.relative_path());
}

}  // namespace

void VAttribute::Impl::take_link(std::unique_ptr<VLink> new_link) {
    link = std::move(new_link);
    if (link) {
        Internal::set_link_owner(link.get(), attribute);
    }
    sync_registration();
}

void VAttribute::Impl::register_with(VAttribute* target) {
    unregister();
    Impl* list = target->impl;
    registered_with = target;
    previous_dependent = list->last_dependent;
    next_dependent = nullptr;
    if (list->last_dependent != nullptr) {
        list->last_dependent->impl->next_dependent = attribute;
    } else {
        list->first_dependent = attribute;
    }
    list->last_dependent = attribute;
}

void VAttribute::Impl::unregister() {
    if (registered_with == nullptr) {
        return;
    }
    Impl* list = registered_with->impl;
    if (previous_dependent != nullptr) {
        previous_dependent->impl->next_dependent = next_dependent;
    } else {
        list->first_dependent = next_dependent;
    }
    if (next_dependent != nullptr) {
        next_dependent->impl->previous_dependent = previous_dependent;
    } else {
        list->last_dependent = previous_dependent;
    }
    registered_with = nullptr;
    previous_dependent = nullptr;
    next_dependent = nullptr;
}

void VAttribute::Impl::sync_registration() {
    VAttribute* target = link ? link->attribute() : nullptr;
    if (registered_with == target) {
        return;
    }
    if (target != nullptr) {
        register_with(target);
    } else {
        unregister();
    }
}

void Internal::sync_link_registration(VAttribute* attribute) {
    attribute->impl->sync_registration();
}

namespace {

// The next attribute a read goes on to, when there is only one: a chain of style
// attributes or of resolved links, the usual shapes, is walked without allocating.
bool single_step(VAttribute*& current) {
    VAttribute* styled = current->style_attribute();
    VAttribute* target = current->link() != nullptr ? current->link()->attribute() : nullptr;
    if (styled != nullptr && target != nullptr) {
        return false;
    }
    current = styled != nullptr ? styled : target;
    return true;
}

}  // namespace

bool leads_to(VAttribute* from, const VAttribute* to) {
    // Every operation that adds an edge refuses one that would close a ring, so a
    // plain chain ends, however long it is.
    VAttribute* current = from;
    while (current != nullptr && current != to) {
        if (!single_step(current)) {
            break;
        }
    }
    if (current == nullptr || current == to) {
        return current == to;
    }
    // A branch: style attributes and link targets form a graph of at most two edges
    // per attribute; visiting each attribute once keeps shared tails from being
    // walked again and again.
    std::vector<VAttribute*> pending{current};
    std::unordered_set<const VAttribute*> visited;
    while (!pending.empty()) {
        current = pending.back();
        pending.pop_back();
        if (current == to) {
            return true;
        }
        if (!visited.insert(current).second) {
            continue;
        }
        if (VAttribute* styled = current->style_attribute()) {
            pending.push_back(styled);
        }
        if (current->link() != nullptr && current->link()->attribute() != nullptr) {
            pending.push_back(current->link()->attribute());
        }
    }
    return false;
}

// ---- construction and destruction ----

VAttribute::VAttribute(const std::string& name) : impl(new Impl(this)) {
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, double value)
    : impl(new Impl(this, VAttributeValue(value))) {
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, const char* value)
    : impl(new Impl(this, VAttributeValue(std::string(value)))) {
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, const VAttributeValue& value)
    : impl(new Impl(this, value)) {
    set_object_name(name);
}

// A copy takes the own value and the link's paths: no target, dependents or
// style attribute, so it points at nothing that could go away.
VAttribute::VAttribute(const VAttribute& other)
    : VObject(other), impl(new Impl(this, other.impl->own_value)) {
    if (other.impl->link) {
        impl->take_link(unresolved_copy(*other.impl->link));
    }
}

VAttribute& VAttribute::operator=(const VAttribute& other) {
    if (this == &other) {
        return *this;
    }
    VObject::operator=(other);
    impl->own_value = other.impl->own_value;
    impl->unregister();
    impl->link.reset();
    if (other.impl->link) {
        impl->take_link(unresolved_copy(*other.impl->link));
    }
    return *this;
}

VAttribute::~VAttribute() {
    ObjectWatch::note_destroyed(this);
    // Signals fired here must not let an exception out; each step is contained so
    // the bookkeeping of the following steps still happens. The lists are read
    // live, so an attribute that a slot registers meanwhile is let go as well.
    const ObjectWatch watch;
    while (VAttribute* dependent = impl->first_dependent) {
        try {
            dependent->break_link(false);
        } catch (...) {
        }
        // Already done, unless the link was swapped behind us; a dependent its own
        // slot destroyed has left the list in its destructor.
        if (watch.alive(dependent)) {
            dependent->impl->unregister();
        }
    }
    impl->forget_style_attribute();
    try {
        impl->break_link(false);
    } catch (...) {
    }
    while (!impl->style_holders.empty()) {
        VAttribute* holder = impl->style_holders.front();
        impl->style_holders.erase(impl->style_holders.begin());
        holder->impl->style_attribute = nullptr;
        try {
            holder->impl->change_connector.execute();
        } catch (...) {
        }
    }
    delete impl;
}

// ---- value ----

const VAttributeValue& VAttribute::value() {
    VAttribute* answering = this;
    while (answering->impl->link && answering->impl->link->attribute() != nullptr) {
        answering = answering->impl->link->attribute();
    }
    return answering->impl->own_value;
}

void VAttribute::set_value(const VAttributeValue& value) {
    if (!impl->link || impl->link->attribute() == nullptr) {
        impl->store(value);
        return;
    }
    // Along a chain of resolved links the far end stores first, then each member
    // back to this one, as if each had passed the value on before storing it.
    std::vector<VAttribute*> chain{this};
    for (VAttribute* next = impl->link->attribute(); next != nullptr;
         next = next->impl->link ? next->impl->link->attribute() : nullptr) {
        chain.push_back(next);
    }
    const VAttributeValue kept = value;  // the caller's value may belong to one a slot destroys
    const ObjectWatch watch;
    for (auto member = chain.rbegin(); member != chain.rend(); ++member) {
        if (watch.alive(*member)) {
            (*member)->impl->store(kept);
        }
    }
}

void VAttribute::Impl::store(const VAttributeValue& value) {
    if (!link && own_value == value) {
        return;
    }
    own_value = value;
    change_connector.execute();
}

void VAttribute::set_value(const char* value) {
    set_value(VAttributeValue(std::string(value)));
}

size_t VAttribute::type_index() const {
    const VAttribute* answering = this;
    while (answering->impl->style_attribute != nullptr) {
        answering = answering->impl->style_attribute;
    }
    return answering->impl->own_value.index();
}

// ---- style attribute ----

void VAttribute::Impl::forget_style_attribute() {
    if (style_attribute == nullptr) {
        return;
    }
    style_attribute->disconnect_change(style_change_connection);
    auto& holders = style_attribute->impl->style_holders;
    holders.erase(std::find(holders.begin(), holders.end(), attribute));
    style_attribute = nullptr;
}

void VAttribute::set_style_attribute(VAttribute* attribute) {
    if (attribute != nullptr && leads_to(attribute, this)) {
        return;
    }
    impl->forget_style_attribute();
    if (attribute != nullptr) {
        impl->style_attribute = attribute;
        Impl* record = impl;
        impl->style_change_connection =
            attribute->on_change([record]() { record->change_connector.execute(); });
        attribute->impl->style_holders.push_back(this);
    }
    impl->change_connector.execute();
}

void VAttribute::clear_style_attribute() {
    impl->forget_style_attribute();
    impl->change_connector.execute();
}

VAttribute* VAttribute::style_attribute() const {
    return impl->style_attribute;
}

// ---- states ----

namespace {

// The attribute's own overrides by name; a later namesake replaces an earlier one.
std::map<std::string, VAttribute*> own_states(const VAttribute* attribute) {
    std::map<std::string, VAttribute*> result;
    for (VAttribute* state : attribute->find_children<VAttribute>(false)) {
        result[Internal::name_of(state)] = state;
    }
    return result;
}

bool has_own_states(const VAttribute* attribute) {
    for (const auto& child : attribute->children()) {
        if (dynamic_cast<const VAttribute*>(child.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

// The namesake in the base of the attribute's style, or null. A ring of base
// styles is followed once: `origin` is the style the walk started from, and
// `steps` the number of bases taken since.
VAttribute* base_namesake(const VAttribute* attribute, const VStyle* origin, int steps) {
    const auto* style = dynamic_cast<const VStyle*>(attribute->parent());
    if (style == nullptr || style->base() == nullptr) {
        return nullptr;
    }
    VStyle* base = style->base();
    const VStyle* seen = origin;
    for (int i = 0; i <= steps; ++i, seen = seen->base()) {
        if (seen == base) {
            return nullptr;
        }
    }
    return base->find_attribute(Internal::name_of(attribute));
}

}  // namespace

std::map<std::string, VAttribute*> VAttribute::states(bool include_base) const {
    std::map<std::string, VAttribute*> result = own_states(this);
    if (!include_base) {
        return result;
    }
    const auto* origin = dynamic_cast<const VStyle*>(parent());
    int steps = 0;
    for (VAttribute* inherited = base_namesake(this, origin, steps); inherited != nullptr;
         inherited = base_namesake(inherited, origin, ++steps)) {
        // Own overrides win over inherited ones of the same name.
        for (const auto& entry : own_states(inherited)) {
            result.insert(entry);
        }
    }
    return result;
}

VAttribute* VAttribute::state(const std::vector<std::string>& state_names) {
    for (const auto& entry : states(true)) {
        const auto parts = split<std::vector<std::string>>(entry.first, ':');
        const bool matches = std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return std::find(state_names.begin(), state_names.end(), part) != state_names.end();
        });
        if (matches) {
            return entry.second;
        }
    }
    return nullptr;
}

bool VAttribute::has_states() const {
    // Same answer as !states(true).empty(), without building the maps.
    if (has_own_states(this)) {
        return true;
    }
    const auto* origin = dynamic_cast<const VStyle*>(parent());
    int steps = 0;
    for (VAttribute* inherited = base_namesake(this, origin, steps); inherited != nullptr;
         inherited = base_namesake(inherited, origin, ++steps)) {
        if (has_own_states(inherited)) {
            return true;
        }
    }
    return false;
}

// ---- signals ----

VConnectionID VAttribute::on_change(std::function<void()> slot) {
    return impl->change_connector.connect(std::move(slot));
}

VConnectionID VAttribute::on_link_change(std::function<void()> slot) {
    return impl->link_change_connector.connect(std::move(slot));
}

void VAttribute::disconnect_change(const VConnectionID& id) {
    impl->change_connector.disconnect(id);
}

void VAttribute::disconnect_link_change(const VConnectionID& id) {
    impl->link_change_connector.disconnect(id);
}

// ---- tree ----

std::string VAttribute::path() const {
    if (const auto* attribute = dynamic_cast<const VAttribute*>(parent())) {
        return attribute->path() + "." + object_name();
    }
    if (const auto* style = dynamic_cast<const VStyle*>(parent())) {
        return style->path() + "/" + object_name();
    }
    return object_name();
}

void VAttribute::clone_to(VObject* parent) {
    if (is_within(parent, this)) {
        return;
    }
    auto* clone = create_child<VAttribute>(parent, object_name());
    if (clone == nullptr) {
        return;
    }
    clone->impl->own_value = impl->own_value;
    const ObjectWatch watch;
    if (impl->link) {
        clone->create_link(impl->link.get());
    }
    if (!watch.alive(this) || !watch.alive(clone)) {
        return;
    }
    for (const auto& entry : states(false)) {
        if (watch.alive(entry.second)) {
            entry.second->clone_to(clone);
        }
        if (!watch.alive(this) || !watch.alive(clone)) {
            return;
        }
    }
}

// ---- links ----

VLink* VAttribute::link() const {
    return impl->link.get();
}

void VAttribute::create_link(VAttribute* target) {
    impl->create_link(target);
}

void VAttribute::create_link(VLink* link) {
    impl->create_link(link);
}

void VAttribute::break_link(bool notify) {
    impl->break_link(notify);
}

std::vector<VAttribute*> VAttribute::dependent_attributes(bool recursive) const {
    return impl->dependent_attributes(recursive);
}

void VAttribute::update_link_dependencies() {
    impl->update_link_dependencies();
}

void VAttribute::resolve_links() {
    impl->resolve_links();
}

void VAttribute::Impl::create_link(VAttribute* target) {
    VAttribute* const self = attribute;
    if (target == nullptr || leads_to(target, self)) {
        return;
    }
    const ObjectWatch watch;
    own_value = VAttributeValue();
    break_link(false);
    // A slot of the broken link may have destroyed either end, or linked the
    // target back to this attribute.
    if (!watch.alive(self) || !watch.alive(target) || leads_to(target, self)) {
        return;
    }
    // Registered with the target at once, so that a slot below destroying the
    // target lets this attribute go like any other dependent.
    take_link(std::make_unique<VLink>(target));
    update_link_dependencies();
    if (!watch.alive(self)) {
        return;
    }
    change_connector.execute();
    if (watch.alive(target)) {
        target->update_link_dependencies();
    }
}

void VAttribute::Impl::create_link(VLink* given) {
    if (given == nullptr) {
        return;
    }
    VAttribute* const self = attribute;
    // Copied first, so that even the attribute's own link survives break_link.
    VLink copy(*given);
    VAttribute* target = copy.attribute();
    const ObjectWatch watch;
    own_value = VAttributeValue();
    break_link(false);
    if (!watch.alive(self)) {
        return;
    }
    if (target != nullptr && (!watch.alive(target) || leads_to(target, self))) {
        // A target that a slot destroyed, or that would close a ring: only the paths.
        take_link(unresolved_copy(copy));
        target = nullptr;
    } else {
        take_link(std::make_unique<VLink>(copy));
    }
    if (target != nullptr) {
        target->update_link_dependencies();
        if (!watch.alive(self)) {
            return;
        }
    }
    update_link_dependencies();
    if (watch.alive(self)) {
        change_connector.execute();
    }
}

void VAttribute::Impl::break_link(bool notify) {
    if (!link || link->attribute() == nullptr) {
        return;
    }
    VAttribute* const self = attribute;
    own_value = link->attribute()->value();
    unregister();
    link.reset();
    if (!notify) {
        link_change_connector.execute();
        return;
    }
    const ObjectWatch watch;
    link_change_connector.execute();
    if (watch.alive(self)) {
        change_connector.execute();
    }
}

std::vector<VAttribute*> VAttribute::Impl::dependent_attributes(bool recursive) const {
    std::vector<VAttribute*> result = direct_dependents();
    if (!recursive) {
        return result;
    }
    // The direct dependents, then the whole list of each of them in turn: worked
    // from a stack, so a long chain of dependents needs no deep recursion.
    std::vector<VAttribute*> pending(result.rbegin(), result.rend());
    while (!pending.empty()) {
        const VAttribute* next = pending.back();
        pending.pop_back();
        const auto attrs = next->impl->direct_dependents();
        result.insert(result.end(), attrs.begin(), attrs.end());
        pending.insert(pending.end(), attrs.rbegin(), attrs.rend());
    }
    return result;
}

std::vector<VAttribute*> VAttribute::Impl::direct_dependents() const {
    std::vector<VAttribute*> result;
    for (VAttribute* dependent = first_dependent; dependent != nullptr;
         dependent = dependent->impl->next_dependent) {
        result.push_back(dependent);
    }
    return result;
}

void VAttribute::Impl::update_link_dependencies() {
    VAttribute* const self = attribute;
    const ObjectWatch watch;
    link_change_connector.execute();
    if (!watch.alive(self)) {
        return;
    }
    for (VAttribute* dependent : dependent_attributes(true)) {
        if (watch.alive(dependent)) {
            dependent->impl->update_link_dependencies();
        }
    }
}

void VAttribute::Impl::resolve_links() {
    VAttribute* const self = attribute;
    if (link) {
        // Resolving the attribute's own link also moves its registration from an
        // earlier target to the new one.
        link->resolve(self);
    }
    const auto states = self->states(false);
    if (!states.empty()) {
        const ObjectWatch watch;
        for (const auto& entry : states) {
            if (watch.alive(entry.second)) {
                entry.second->resolve_links();
            }
            if (!watch.alive(self)) {
                return;
            }
        }
    }
    change_connector.execute();
}

// ---- JSON ----

namespace {

// The text of the member, or the empty text without one.
std::string text_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() ? found->get<std::string>() : std::string();
}

// A value as to_json_value writes it: null for none, a number, a flag, a text
// (taken as it is, also one beginning with "L:"), or an array of texts (also an
// empty one). Anything else is no value.
VAttributeValue written_value(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (!value.is_array()) {
        return VAttributeValue();
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& text : value) {
        texts.push_back(text.get<std::string>());
    }
    return texts;
}

}  // namespace

VAttribute::Impl::Impl(VAttribute* owner, const nlohmann::json& definition) : attribute(owner) {
    if (!definition.is_object()) {
        init_value(definition);
        return;
    }
    take_link_paths(remove_substring(text_member(definition, "link"), "L:"),
                    remove_substring(text_member(definition, "link_relative"), "L:"));
    if (definition.contains("->")) {
        init_value(definition["->"]);
    }
}

void VAttribute::Impl::take_link_paths(const std::string& absolute_link_path,
                                       const std::string& relative_link_path) {
    if (!absolute_link_path.empty() || !relative_link_path.empty()) {
        take_link(std::make_unique<VLink>(absolute_link_path, relative_link_path));
    }
}

// The inverse of to_json_object, and of the style writer's plain value for an
// attribute whose JSON holds only "value": the link paths and state names as
// they were written, a value by written_value, the states one level deeper.
void VAttribute::Impl::read_written(const nlohmann::json& written) {
    if (!written.is_object()) {
        own_value = written_value(written);
        return;
    }
    take_link_paths(text_member(written, "link"), text_member(written, "link_relative"));
    const auto value = written.find("value");
    if (value != written.end()) {
        own_value = written_value(*value);
    }
    const auto states = written.find("states");
    if (states == written.end() || !states->is_object()) {
        return;
    }
    const ReaderScope scope;
    for (const auto& state : states->items()) {
        ReaderScope::make_objects(1);
        Internal::read_written_attribute(attribute, state.key(), state.value());
    }
}

VAttribute* Internal::read_written_attribute(VObject* parent, const std::string& name,
                                             const nlohmann::json& written) {
    auto* attribute = create_child<VAttribute>(parent, name);
    attribute->impl->read_written(written);
    return attribute;
}

void VAttribute::Impl::init_value(const nlohmann::json& value) {
    if (value.is_number()) {
        own_value = value.get<double>();
    } else if (value.is_boolean()) {
        own_value = value.get<bool>();
    } else if (value.is_string()) {
        const auto& str_val = value.get_ref<const std::string&>();
        if (starts_with(str_val, "L:")) {
            take_link(std::make_unique<VLink>(remove_substring(str_val, "L:"), std::string()));
        } else {
            own_value = str_val;
        }
    } else if (value.is_array() && !value.empty() && value.front().is_string()) {
        std::vector<std::string> gradient_stops;
        gradient_stops.reserve(value.size());
        for (const auto& stop : value) {
            gradient_stops.push_back(stop.get<std::string>());
        }
        own_value = std::move(gradient_stops);
    }
}

VAttribute::VAttribute(const std::string& name, const nlohmann::json& definition)
    : impl(new Impl(this, definition)) {
    set_object_name(name);
    if (!definition.is_object()) {
        return;
    }
    try {
        const ReaderScope scope;
        for (const auto& member : definition.items()) {
            const std::string& key = member.key();
            if (key == "->" || key == "link" || key == "link_relative") {
                continue;
            }
            ReaderScope::make_objects(1);
            create_child<VAttribute>(this, key.substr(1), member.value());
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        delete impl;
        throw;
    }
}

nlohmann::json VAttribute::to_json_object() const {
    nlohmann::json j;
    if (impl->link) {
        if (!impl->link->path().empty()) {
            j["link"] = impl->link->path();
        } else if (!impl->link->relative_path().empty()) {
            j["link_relative"] = impl->link->relative_path();
        }
    } else if (impl->own_value.index() != 0) {
        j["value"] = to_json_value();
    }
    const auto overrides = states(true);
    if (!overrides.empty()) {
        nlohmann::json overrides_json_object;
        for (const auto& entry : overrides) {
            overrides_json_object[entry.first] = entry.second->to_json_object();
        }
        j["states"] = overrides_json_object;
    }
    return j;
}

nlohmann::json VAttribute::to_json_value() const {
    struct ValueToJson {
        nlohmann::json operator()(std::monostate) const { return nullptr; }
        nlohmann::json operator()(double number) const { return number; }
        nlohmann::json operator()(bool flag) const { return flag; }
        nlohmann::json operator()(const std::string& text) const { return text; }
        nlohmann::json operator()(const std::vector<std::string>& texts) const {
            nlohmann::json j_array = nlohmann::json::array();
            for (const auto& text : texts) {
                j_array.push_back(text);
            }
            return j_array;
        }
    };
    return std::visit(ValueToJson{}, impl->own_value);
}

}  // namespace Vantle
