// Slots that attack the library as a hostile host does. Slots on every signal the
// library fires destroy objects, make namesakes where destroyed ones stood, relink,
// restyle, clone, finalise, resolve, toggle custom styles, switch and load themes,
// some on another thread that the slot joins, while top-level operations do the same
// over a small model. The sanitizers judge the library's memory use; after every
// operation the harness checks that each pointer the library hands out leads to a
// live object of the tree or to nothing, and that every value reads.
//
// The input is the program:
//   byte 0    set-up: bit 0 a controller of its own (else the instance), bit 1 the
//             user style U1 switched on, bit 2 the style D finalised;
//   byte 1    the number of slot specs (up to 8), then 7 bytes each: the signal, the
//             object it goes on, the action with its two handles and its parameter,
//             and flags (bits 0-1: the firings allowed, less one; bits 2-3 both set:
//             on a thread);
//   the rest  operations of 4 bytes: the action or "arm a spec" (bits 0-4; bits 5-7
//             all set: on a thread), two handles and a parameter.
// Threads are rare: starting one costs as much as a whole run without.
// A handle is an index, modulo their number, into the live objects of one kind in
// the order a walk of the tree finds them just before use: the harness never keeps a
// pointer across a call that may fire signals, so it never touches a destroyed object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vlink>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "fuzz_common.h"

namespace {

namespace fs = std::filesystem;
using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VLink;
using Vantle::VObject;
using Vantle::VStyle;
using Vantle::VTheme;

// ---- limits ----

constexpr std::size_t max_specs = 8;
// Slot actions inside slot actions, and slot actions in one run: every run ends soon.
constexpr int max_nesting = 4;
constexpr int max_slot_actions = 200;
// Operations that grow the tree stop here; deeper trees are the readers' concern.
constexpr std::size_t max_objects = 1500;
constexpr int max_clone_depth = 48;
// More than a style's lookups walk before they build an index.
constexpr int wide_children = 34;

// With FUZZ_SLOTS_TRACE set, each action and slot is written to standard error, to
// read what a minimised input does.
const bool tracing = std::getenv("FUZZ_SLOTS_TRACE") != nullptr;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_slots: %s\n", what);
    __builtin_trap();
}

// ---- the program ----

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool empty() const { return at >= size; }
    // The next byte; zeros once the input ends.
    uint8_t next() { return at < size ? data[at++] : 0; }

private:
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

enum class Kind : uint8_t {
    remove,
    replace,
    drop_theme,
    drop_user_style,
    link_to,
    link_copy,
    break_link,
    set_value,
    style_attribute,
    apply,
    clone,
    finalize,
    resolve,
    toggle,
    switch_theme,
    load,
    inherit,
    rename,
    read,
    switch_instance_theme,
    change_list,
    count
};

const char* const kind_names[] = {
    "remove",          "replace",   "drop theme",   "drop user style",
    "link to",         "link copy", "break link",   "set value",
    "style attribute", "apply",     "clone",        "finalize",
    "resolve",         "toggle",    "switch theme", "load",
    "inherit",         "rename",    "read",         "switch instance theme",
    "change list"};

enum class Signal : uint8_t { change, link_change, destroyed, style_applied, theme_added, count };

struct Action {
    Kind kind = Kind::read;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t p = 0;
    bool threaded = false;
};

struct Spec {
    Signal signal = Signal::change;
    uint8_t target = 0;
    Action action;
    int budget = 1;
};

// ---- the fixed material ----

const char* const style_names[] = {"A", "B", "D"};
const char* const style_texts[] = {
    R"({"x": "#a1", "y": 2, "z": {"->": "#a3", ":hover": "#a4", ":pressed:hover": "#a5"},
        "l": "L:Theme/Primary", "m": "L:B/v",
        "K": {"k": "#a6", "r": "L:k", "s": "L:Theme/Secondary"}})",
    R"({"v": "#b1", "w": "L:A/x", "K": {"k": {"->": "#b2", "link_relative": "../v"}},
        "C": {"c": "L:Theme/Tertiary", "d": "L:A/K/k"}})",
    R"({"x": null, "n": "#d1", "z": {":focus": "#d2"}, "K": {"extra": "#d3"}, "w": "L:W/w7"})",
};

// What a namesake style made in place of a removed one holds.
const char* const replacement_texts[] = {
    R"({"x": "#n1", "K": {"k": "#n2"}})",
    R"({"v": "L:A/x", "z": {"->": "#n3", ":hover": "#n4"}})",
    R"({"c": "L:Theme/Primary"})",
};

const char* const user_style_texts[] = {
    R"({"A": {"x": "#u1", "z": "#u2", "K": {"k": "#u3"}}, "B": {"v": "#u4", "C": {"c": "#u5"}}})",
    R"({"A": {"x": "#u6", "l": "#u7"}, "D": {"n": "#u8", "K": {"extra": "#u9"}}})",
};

const char* const toggled_names[] = {"U1", "U2", "U3", "X"};
const char* const new_names[] = {"x", "y", "A", "B", "K", "k", "hover", "Primary"};
const char* const theme_names[] = {"Dark", "Light", "Dim"};
const char* const loose_theme_text =
    R"({"Mist": {"Primary": "#m0", "Secondary": "L:Primary", "Panel": {"bg": "#m1"}}})";

Vantle::VAttributeValue value_of(uint8_t p) {
    switch (p % 6) {
        case 0:
            return {};
        case 1:
            return 1.5;
        case 2:
            return true;
        case 3:
            return std::string("#v") + std::to_string(p);
        case 4:
            return std::vector<std::string>{"0:#000001", "1:#000002"};
        default:
            return std::string("L:A/x");  // a text, not a link
    }
}

template <std::size_t N>
const char* one_of(const char* const (&texts)[N], uint8_t p) {
    return texts[p % N];
}

std::unique_ptr<VStyle> user_style(const std::string& name, uint8_t p) {
    return std::make_unique<VStyle>(name, nlohmann::json::parse(one_of(user_style_texts, p)),
                                    "users/" + name + "/style.json");
}

std::unique_ptr<VTheme> new_theme(const std::string& name) {
    // A publisher keeps the display id free of the random uuid, so that runs repeat.
    return std::make_unique<VTheme>(name, "P");
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The directories the loaders read: a theme under the id of one of the model's, a new
// one, one that does not parse; a user style under the name of one of the model's and
// a new one. Made once, removed when the process exits.
const fs::path& files() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz_slots-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            fail("no temporary directory");
        }
        const fs::path made(pattern);
        write_text(made / "themes/Dark/theme.json",
                   R"({"Dark": {"_meta": {"publisher": "P"}, "Primary": "#f1",
                       "Panel": {"bg": "L:Theme/Primary"}}})");
        write_text(made / "themes/Mist/theme.json",
                   R"({"Mist": {"Primary": "#f2", "Secondary": "L:Primary"}})");
        write_text(made / "themes/Bad/theme.json", "{");
        write_text(made / "users/U1/style.json",
                   R"({"U1": {"A": {"x": "#f3"}, "B": {"w": "#f4"}}})");
        write_text(made / "users/U3/style.json",
                   R"({"U3": {"A": {"K": {"k": "#f5"}}, "D": {"n": "#f6"}}})");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(files(), ignored);
        });
        return made;
    }();
    return dir;
}

// ---- the live objects ----

struct Table {
    std::vector<VObject*> objects;
    std::vector<VAttribute*> attributes;
    std::vector<VStyle*> styles;  // themes included
    std::vector<VTheme*> themes;
    std::vector<std::string> user_style_keys;
};

template <class T>
T* pick(const std::vector<T*>& list, uint8_t handle) {
    return list.empty() ? nullptr : list[handle % list.size()];
}

int depth_of(const VObject* object) {
    int depth = 0;
    for (; object != nullptr; object = object->parent()) {
        ++depth;
    }
    return depth;
}

// Marks what the harness is changing: a map it erases from, clears or assigns into, or
// a child list it changes in place. Until the call returns, slots must not walk or
// change that map, nor change any list, as a host must not.
class Busy {
public:
    explicit Busy(int& count) : count(count) { ++count; }
    ~Busy() { --count; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    int& count;
};

template <class Map>
void clear_marked(Map& map, int& busy_count) {
    const Busy busy(busy_count);
    map.clear();
}

// Tells whether the object is still there after a call, by a slot on its destroyed
// signal, as a host would; the slot goes again with the handle.
class Survival {
public:
    explicit Survival(VObject* object) : object(object), gone(std::make_shared<bool>(false)) {
        id = object->on_destroyed([gone = gone] { *gone = true; });
    }
    ~Survival() {
        if (!*gone) {
            object->disconnect_destroyed(id);
        }
    }
    Survival(const Survival&) = delete;
    Survival& operator=(const Survival&) = delete;
    explicit operator bool() const { return !*gone; }

private:
    VObject* object;
    std::shared_ptr<bool> gone;
    Vantle::VConnectionID id;
};

// A typed read, as the type the value has, so that it seldom throws: a throw costs
// more than the read under the sanitizers.
void read_typed(VAttribute* attribute, const std::vector<std::string>& states, VStyle* context) {
    try {
        switch (attribute->value().index()) {
            case 1:
                (void)attribute->as<double>(states, context);
                break;
            case 2:
                (void)attribute->as<bool>(states, context);
                break;
            case 4:
                (void)attribute->as<std::vector<std::string>>(states, context);
                break;
            default:
                (void)attribute->as<std::string>(states, context);
                break;
        }
    } catch (const std::bad_variant_access&) {
        // A style attribute or state override of another type answered.
    }
}

// Reads what a host reads of an attribute; a link or style attribute left pointing
// at a destroyed object shows up as a read of freed memory.
void read_attribute(VAttribute* attribute) {
    (void)attribute->value();
    (void)attribute->type_index();
    (void)attribute->has_states();
    (void)attribute->states(true);
    (void)attribute->path();
    (void)attribute->to_json_object();
    (void)attribute->dependent_attributes(true);
    auto* context = dynamic_cast<VStyle*>(attribute->parent());
    read_typed(attribute, {}, context);
    read_typed(attribute, {"hover"}, context);
}

class Run;
Run* current_run = nullptr;

class Run {
public:
    Run(bool own_controller, uint64_t serial)
        : own(own_controller ? std::make_unique<VController>() : nullptr),
          controller(own ? *own : VController::instance()),
          serial(serial) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void build(uint8_t setup);
    void read_specs(Input& input);
    void arm_all();
    void step(Input& input);
    // The pointers the library hands out, and the values: cheap enough for every step.
    void check() const;
    // Every read a host may make, at the end of the run.
    void read_all() const { read_everything(walk()); }
    void teardown();

    // The controller's theme-added signal: every armed theme-added slot, with the theme.
    void theme_added(VTheme* theme);
    void fire(std::size_t armed_index, VTheme* added);
    const VController* model_controller() const { return &controller; }

private:
    struct Armed {
        std::size_t spec;
        int fired;
    };

    Table walk() const;
    void visit(VObject* object, Table& table) const;
    void arm(std::size_t spec_index, const Table& table);
    void perform(const Action& action);
    void contained(const Action& action);
    void act(const Action& action);
    void replace(VObject* object, uint8_t p);
    void drop_theme(VTheme* theme, uint8_t p);
    void drop_user_style(const Table& table, uint8_t a, uint8_t p);
    void change_list(VObject* object, uint8_t p);
    void link_copy(VAttribute* a, VAttribute* b, uint8_t p);
    void clone(const Table& table, const Action& action);
    void load(const Action& action);
    void read_everything(const Table& table) const;
    void check_controller(VController& checked, const std::unordered_set<const VObject*>& styles,
                          const std::unordered_set<const VObject*>& themes) const;

    std::unique_ptr<VController> own;
    VController& controller;
    const uint64_t serial;
    // Themes the harness holds itself: loaded from text, never registered.
    std::vector<std::unique_ptr<VTheme>> loose;
    // Themes being announced by theme-added, not yet stored.
    std::vector<VTheme*> pending;
    int themes_busy = 0;
    int styles_busy = 0;
    // Set while the harness changes a child list in place (see change_list).
    int lists_moving = 0;
    int nesting = 0;
    int slot_actions = 0;
    std::vector<Spec> specs;
    std::vector<Armed> armed;
};

// ---- the model ----

void Run::build(uint8_t setup) {
    if (own) {
        own->on_theme_added([serial = serial](VTheme* theme) {
            if (current_run != nullptr && current_run->serial == serial) {
                current_run->theme_added(theme);
            }
        });
    }
    VStyle* root = controller.root_style();
    for (std::size_t i = 0; i < 3; ++i) {
        root->add_child(std::make_unique<VStyle>(
            style_names[i], nlohmann::json::parse(style_texts[i]), fs::path()));
    }
    // A style and a theme of many children, whose lookups go through the child index.
    nlohmann::json wide = nlohmann::json::object();
    for (int i = 0; i < wide_children; ++i) {
        wide["w" + std::to_string(i)] = "#w" + std::to_string(i);
    }
    wide["w3"] = "L:Theme/Primary";
    wide["w4"] = "L:A/x";
    root->add_child(std::make_unique<VStyle>("W", wide, fs::path()));
    VStyle* a = root->find_item("A");
    VStyle* b = root->find_item("B");
    VStyle* d = root->find_item("D");
    d->inherit(a);
    // Links by target beside those by path.
    d->find_attribute("n")->create_link(a->find_attribute("x"));
    a->find_attribute("y")->create_link(b->find_attribute("v"));

    auto dark = new_theme("Dark");
    dark->find_attribute("Primary")->set_value("#d0");
    dark->add_child(std::make_unique<VStyle>(
        "Panel", nlohmann::json::parse(R"({"bg": "L:Theme/Primary", "fg": "L:bg"})"), fs::path()));
    controller.add_theme(std::move(dark));
    auto light = new_theme("Light");
    light->find_attribute("Primary")->set_value("#l0");
    for (int i = 0; i < wide_children; ++i) {
        Vantle::create_child<VAttribute>(light.get(), "t" + std::to_string(i), "#t");
    }
    controller.add_theme(std::move(light));
    loose.push_back(controller.load_theme(loose_theme_text));

    controller.styles()["U1"] = user_style("U1", 0);
    controller.styles()["U2"] = user_style("U2", 1);
    VTheme* active = controller.theme("Dark (P)");
    // Links by path always resolve against the instance.
    VController::instance().set_active_theme(active);
    controller.set_active_theme(active);
    if ((setup & 2) != 0) {
        controller.toggle_custom_style("U1");
    }
    if ((setup & 4) != 0) {
        d->finalize();
    }
}

void Run::read_specs(Input& input) {
    const std::size_t count = input.next() % (max_specs + 1);
    for (std::size_t i = 0; i < count; ++i) {
        Spec spec;
        spec.signal = static_cast<Signal>(input.next() % static_cast<int>(Signal::count));
        spec.target = input.next();
        spec.action.kind = static_cast<Kind>(input.next() % static_cast<int>(Kind::count));
        spec.action.a = input.next();
        spec.action.b = input.next();
        spec.action.p = input.next();
        const uint8_t flags = input.next();
        spec.budget = 1 + (flags & 3);
        spec.action.threaded = (flags & 0x0c) == 0x0c;
        specs.push_back(spec);
    }
}

void Run::arm_all() {
    const Table table = walk();
    for (std::size_t i = 0; i < specs.size(); ++i) {
        arm(i, table);
    }
}

void Run::step(Input& input) {
    const uint8_t op = input.next();
    Action action;
    const int kind = (op & 0x1f) % (static_cast<int>(Kind::count) + 1);
    action.a = input.next();
    action.b = input.next();
    action.p = input.next();
    if (kind == static_cast<int>(Kind::count)) {
        // Arms a spec once more, on whatever the handle finds now.
        if (!specs.empty()) {
            Spec& spec = specs[action.a % specs.size()];
            spec.target = action.b;
            arm(action.a % specs.size(), walk());
        }
        return;
    }
    action.kind = static_cast<Kind>(kind);
    action.threaded = (op & 0xe0) == 0xe0;
    perform(action);
}

void Run::teardown() {
    // Slots are off by now: the controllers go quietly.
    VController& instance = VController::instance();
    instance.set_active_theme(nullptr);
    if (own) {
        own.reset();
    } else {
        instance.styles().clear();
        instance.themes().clear();
        instance.root_style()->VObject::children().clear();
    }
    loose.clear();
    if (instance.active_theme() != nullptr || !instance.active_custom_styles().empty() ||
        !instance.themes().empty() || !instance.styles().empty() ||
        !static_cast<const VObject*>(instance.root_style())->children().empty()) {
        fail("the instance kept something after it was cleared");
    }
}

// ---- slots ----

// A name for the trace: the path of an attribute or style, the display id of a theme.
std::string label(const VObject* object) {
    if (object == nullptr) {
        return "null";
    }
    if (const auto* theme = dynamic_cast<const VTheme*>(object)) {
        return "theme " + theme->display_id();
    }
    if (const auto* attribute = dynamic_cast<const VAttribute*>(object)) {
        return attribute->path();
    }
    if (const auto* style = dynamic_cast<const VStyle*>(object)) {
        return "style " + style->path();
    }
    return object->object_name();
}

// Whether the object goes by the end of the run: the instance's root stays, and the
// slots on it would pile up from run to run.
bool lasts_the_run(const VObject* object) {
    return object != nullptr && object != VController::instance().root_style();
}

void Run::arm(std::size_t spec_index, const Table& table) {
    const Spec& spec = specs[spec_index];
    const std::size_t index = armed.size();
    armed.push_back({spec_index, 0});
    // The slot names the run and the armed entry only: a slot left on an object of the
    // instance after its run does nothing.
    const auto slot = [serial = serial, index] {
        if (current_run != nullptr && current_run->serial == serial) {
            current_run->fire(index, nullptr);
        }
    };
    if (tracing) {
        const VObject* target = spec.signal == Signal::change || spec.signal == Signal::link_change
                                    ? pick(table.attributes, spec.target)
                                : spec.signal == Signal::style_applied
                                    ? pick(table.styles, spec.target)
                                    : pick(table.objects, spec.target);
        std::fprintf(stderr, "arm slot %zu (spec %zu, signal %d) on %s\n", index, spec_index,
                     static_cast<int>(spec.signal), label(target).c_str());
    }
    switch (spec.signal) {
        case Signal::change:
            if (VAttribute* attribute = pick(table.attributes, spec.target)) {
                attribute->on_change(slot);
            }
            break;
        case Signal::link_change:
            if (VAttribute* attribute = pick(table.attributes, spec.target)) {
                attribute->on_link_change(slot);
            }
            break;
        case Signal::destroyed:
            if (VObject* object = pick(table.objects, spec.target); lasts_the_run(object)) {
                object->on_destroyed(slot);
            }
            break;
        case Signal::style_applied:
            if (VStyle* style = pick(table.styles, spec.target); lasts_the_run(style)) {
                style->on_style_applied(slot);
            }
            break;
        default:
            break;  // theme-added: the controller's one slot calls every armed one
    }
}

void Run::theme_added(VTheme* theme) {
    for (std::size_t i = 0; i < armed.size(); ++i) {
        if (specs[armed[i].spec].signal == Signal::theme_added) {
            fire(i, theme);
        }
    }
}

void Run::fire(std::size_t armed_index, VTheme* added) {
    Armed& slot = armed[armed_index];
    const Spec spec = specs[slot.spec];
    if (slot.fired >= spec.budget || nesting >= max_nesting || slot_actions >= max_slot_actions) {
        return;
    }
    ++slot.fired;
    ++slot_actions;
    if (tracing) {
        std::fprintf(stderr, "%*sslot %zu (spec %zu) fires\n", 2 * nesting, "", armed_index,
                     slot.spec);
    }
    // The theme being added is not stored yet: the actions reach it through this list.
    if (added != nullptr) {
        pending.push_back(added);
    }
    perform(spec.action);
    if (added != nullptr) {
        pending.pop_back();
    }
}

void Run::perform(const Action& action) {
    ++nesting;
    if (action.threaded) {
        // Another thread, but still one at a time: the slot waits for it.
        std::thread([&] { contained(action); }).join();
    } else {
        contained(action);
    }
    --nesting;
}

void Run::contained(const Action& action) {
    try {
        act(action);
    } catch (const std::length_error&) {
        // A copy or merge would have made the tree deeper than the library allows.
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_slots: unexpected exception: %s\n", error.what());
        fail("an operation threw");
    }
}

// ---- the walk ----

Table Run::walk() const {
    Table table;
    visit(controller.root_style(), table);
    if (themes_busy == 0) {
        for (const auto& entry : controller.themes()) {
            if (entry.second) {
                visit(entry.second.get(), table);
            }
        }
    }
    if (styles_busy == 0) {
        for (const auto& entry : controller.styles()) {
            if (entry.second) {
                table.user_style_keys.push_back(entry.first);
                visit(entry.second.get(), table);
            }
        }
    }
    for (const auto& theme : loose) {
        if (theme) {
            visit(theme.get(), table);
        }
    }
    for (VTheme* theme : pending) {
        visit(theme, table);
    }
    return table;
}

void Run::visit(VObject* object, Table& table) const {
    // Maps and lists being taken apart are never walked, so nothing reached is dying.
    if (Vantle::Internal::is_dying(object)) {
        fail("an object being destroyed is still in the tree");
    }
    table.objects.push_back(object);
    if (auto* attribute = dynamic_cast<VAttribute*>(object)) {
        table.attributes.push_back(attribute);
    } else if (auto* style = dynamic_cast<VStyle*>(object)) {
        table.styles.push_back(style);
        if (auto* theme = dynamic_cast<VTheme*>(style)) {
            table.themes.push_back(theme);
        }
    }
    for (const auto& child : static_cast<const VObject*>(object)->children()) {
        if (child) {
            visit(child.get(), table);
        }
    }
}

// ---- actions ----

// Whether the action may destroy objects or add children. While a list is being
// changed in place, its owner must stay and the list must not change otherwise: a
// host's slots may then only read, link, style, switch and resolve.
bool changes_lists(Kind kind) {
    switch (kind) {
        case Kind::remove:
        case Kind::replace:
        case Kind::drop_theme:
        case Kind::drop_user_style:
        case Kind::clone:
        case Kind::finalize:
        case Kind::load:
        case Kind::change_list:
            return true;
        default:
            return false;
    }
}

void Run::act(const Action& action) {
    const Table table = walk();
    VAttribute* a = pick(table.attributes, action.a);
    VAttribute* b = pick(table.attributes, action.b);
    VStyle* s = pick(table.styles, action.a);
    VStyle* t = pick(table.styles, action.b);
    if (tracing) {
        std::fprintf(stderr, "%*s%s p=%d: attributes %s, %s; styles %s, %s; object %s\n",
                     2 * nesting, "", kind_names[static_cast<int>(action.kind)], action.p,
                     label(a).c_str(), label(b).c_str(), label(s).c_str(), label(t).c_str(),
                     label(pick(table.objects, action.a)).c_str());
    }
    const bool may_grow = table.objects.size() < max_objects;
    if (lists_moving != 0 && changes_lists(action.kind)) {
        return;
    }
    switch (action.kind) {
        case Kind::remove:
            if (VObject* object = pick(table.objects, action.a); object && object->parent()) {
                object->parent()->remove_child(object);
            }
            break;
        case Kind::replace:
            replace(pick(table.objects, action.a), action.p);
            break;
        case Kind::drop_theme:
            drop_theme(pick(table.themes, action.a), action.p);
            break;
        case Kind::drop_user_style:
            drop_user_style(table, action.a, action.p);
            break;
        case Kind::link_to:
            if (a != nullptr && b != nullptr) {
                a->create_link(b);
            }
            break;
        case Kind::link_copy:
            link_copy(a, b, action.p);
            break;
        case Kind::break_link:
            if (a != nullptr) {
                a->break_link((action.p & 1) != 0);
            }
            break;
        case Kind::set_value:
            if (a != nullptr) {
                a->set_value(value_of(action.p));
            }
            break;
        case Kind::style_attribute:
            if (a == nullptr) {
                break;
            }
            if (action.p % 3 == 0) {
                a->set_style_attribute(b);
            } else if (action.p % 3 == 1) {
                a->set_style_attribute(nullptr);
            } else {
                a->clear_style_attribute();
            }
            break;
        case Kind::apply:
            if (s != nullptr && (action.p & 1) != 0) {
                s->clear_style();
            } else if (s != nullptr && t != nullptr) {
                s->apply_style(t);
            }
            break;
        case Kind::clone:
            if (may_grow) {
                clone(table, action);
            }
            break;
        case Kind::finalize:
            if (s != nullptr && may_grow) {
                s->finalize();
            }
            break;
        case Kind::resolve:
            if (action.p % 3 == 0 && a != nullptr) {
                a->resolve_links();
            } else if (action.p % 3 == 1 && s != nullptr) {
                s->resolve_links();
            } else {
                controller.root_style()->resolve_links();
            }
            break;
        case Kind::toggle:
            controller.toggle_custom_style(one_of(toggled_names, action.p));
            break;
        case Kind::switch_theme:
            controller.set_active_theme(action.p % 4 == 0 ? nullptr : pick(table.themes, action.a));
            break;
        case Kind::load:
            if (may_grow) {
                load(action);
            }
            break;
        case Kind::inherit:
            if (s != nullptr) {
                s->inherit((action.p & 1) != 0 ? nullptr : t);
            }
            break;
        case Kind::rename:
            if (VObject* object = pick(table.objects, action.a)) {
                object->set_object_name(one_of(new_names, action.p));
            }
            break;
        case Kind::read:
            read_everything(table);
            break;
        case Kind::switch_instance_theme:
            VController::instance().set_active_theme(
                action.p % 4 == 0 ? nullptr : pick(table.themes, action.a));
            break;
        case Kind::change_list:
            change_list(pick(table.objects, action.a), action.p);
            break;
        case Kind::count:
            break;
    }
}

// What a host reads of the tree and the controllers, mostly from a slot while the
// library is in the middle of an operation: a pointer it keeps to a destroyed object
// shows up as a read of freed memory.
void Run::read_everything(const Table& table) const {
    for (VAttribute* attribute : table.attributes) {
        read_attribute(attribute);
    }
    for (VStyle* style : table.styles) {
        for (const VStyle* pointed : {style->base(), style->style()}) {
            if (pointed != nullptr) {
                (void)pointed->object_name();
            }
        }
        // The writer walks the whole subtree: once for each tree, from its top.
        if (style->VObject::parent() == nullptr) {
            (void)style->to_json_object();
        }
    }
    for (VController* read : {&controller, &VController::instance()}) {
        if (VTheme* active = read->active_theme()) {
            (void)active->display_id();
        }
        for (VStyle* style : read->active_custom_styles()) {
            (void)style->object_name();
        }
        (void)read->find_style("Theme");
        (void)read->find_style("A/K");
    }
    for (const std::string& name : theme_names) {
        (void)controller.theme(name + std::string(" (P)"));
    }
}

// Removes the object and makes a namesake of the same type in its place at once, so
// that the new one is often where the old one stood.
void Run::replace(VObject* object, uint8_t p) {
    VObject* parent = object != nullptr ? object->parent() : nullptr;
    if (parent == nullptr) {
        return;
    }
    const std::string name = object->object_name();
    auto* style = dynamic_cast<VStyle*>(object);
    // The same file name, so that the namesake is listed where the old one was.
    const std::string file = style != nullptr ? style->file_name() : std::string();
    const Survival parent_left(parent);
    parent->remove_child(object);
    if (!parent_left) {
        return;
    }
    if (style != nullptr) {
        parent->add_child(std::make_unique<VStyle>(
            name, nlohmann::json::parse(one_of(replacement_texts, p)), fs::path(file)));
    } else {
        Vantle::create_child<VAttribute>(parent, name, value_of(p));
    }
}

// Deletes a theme: one the harness holds, or one of the map (erased, the whole map
// cleared, or a namesake put in its place by the map or by add_theme).
void Run::drop_theme(VTheme* theme, uint8_t p) {
    if (theme == nullptr || std::find(pending.begin(), pending.end(), theme) != pending.end()) {
        return;  // one being added belongs to the controller already
    }
    const std::string name = theme->object_name();
    for (auto it = loose.begin(); it != loose.end(); ++it) {
        if (it->get() == theme) {
            std::unique_ptr<VTheme> dropped = std::move(*it);
            loose.erase(it);
            dropped.reset();
            if ((p & 2) != 0) {
                loose.push_back(new_theme(name));
            }
            return;
        }
    }
    if (themes_busy != 0) {
        return;
    }
    auto& map = controller.themes();
    if ((p & 1) != 0) {
        clear_marked(map, themes_busy);
        return;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.get() != theme) {
            continue;
        }
        if ((p & 4) != 0) {
            const Busy busy(themes_busy);
            it->second = new_theme(name);
            return;
        }
        {
            const Busy busy(themes_busy);
            map.erase(it);
        }
        if ((p & 2) != 0) {
            controller.add_theme(new_theme(name));
        }
        return;
    }
}

void Run::drop_user_style(const Table& table, uint8_t a, uint8_t p) {
    if (styles_busy != 0) {
        return;
    }
    auto& map = controller.styles();
    if ((p & 1) != 0) {
        clear_marked(map, styles_busy);
        return;
    }
    if (table.user_style_keys.empty()) {
        return;
    }
    const std::string key = table.user_style_keys[a % table.user_style_keys.size()];
    const auto found = map.find(key);
    if (found == map.end()) {
        return;
    }
    const Busy busy(styles_busy);
    if ((p & 4) != 0) {
        found->second = user_style(key, p >> 3);
        return;
    }
    map.erase(found);
    if ((p & 2) != 0) {
        map[key] = user_style(key, p >> 3);
    }
}

// Destroys the object through its parent's list, as a host may change the list in
// place: reset there (the empty entry stays) or erased from it (the later entries move
// down one at a time, the first of them emptied while the object goes).
void Run::change_list(VObject* object, uint8_t p) {
    VObject* parent = object != nullptr ? object->parent() : nullptr;
    if (parent == nullptr) {
        return;
    }
    auto& list = parent->children();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [object](const auto& entry) { return entry.get() == object; });
    if (found == list.end()) {
        return;
    }
    const Busy moving(lists_moving);
    if ((p & 1) != 0) {
        found->reset();
    } else {
        list.erase(found);
    }
}

void Run::link_copy(VAttribute* a, VAttribute* b, uint8_t p) {
    if (a == nullptr || b == nullptr) {
        return;
    }
    if (p % 3 == 0) {
        a->create_link(b->link());
    } else if (p % 3 == 1 && a->link() != nullptr && b->link() != nullptr) {
        *a->link() = *b->link();
    } else if (p % 3 == 2 && a->link() != nullptr) {
        *a->link() = VLink(b);
    }
}

void Run::clone(const Table& table, const Action& action) {
    if ((action.p & 1) != 0) {
        VAttribute* attribute = pick(table.attributes, action.a);
        VObject* parent = pick(table.objects, action.b);
        if (attribute != nullptr && parent != nullptr && depth_of(parent) < max_clone_depth) {
            attribute->clone_to(parent);
        }
        return;
    }
    VStyle* style = pick(table.styles, action.a);
    VStyle* parent = pick(table.styles, action.b);
    if (style != nullptr && parent != nullptr && depth_of(parent) < max_clone_depth) {
        style->clone_to(parent);
    }
}

void Run::load(const Action& action) {
    switch (action.p % 4) {
        case 0:
            controller.load_themes(files() / "themes");
            break;
        case 1:
            controller.load_user_styles(files() / "users");
            break;
        case 2:
            if (loose.size() < 4) {
                loose.push_back(controller.load_theme(loose_theme_text));
            }
            break;
        default:
            controller.add_theme(new_theme(one_of(theme_names, action.b)));
            break;
    }
}

// ---- invariants ----

// The steps a typed read takes without states (style attribute first, then link
// target); more than there are objects means a ring.
std::size_t read_chain(VAttribute* attribute, std::size_t limit) {
    std::size_t steps = 0;
    for (VAttribute* at = attribute; at != nullptr && steps <= limit; ++steps) {
        if (VAttribute* styled = at->style_attribute()) {
            at = styled;
        } else {
            at = at->link() != nullptr ? at->link()->attribute() : nullptr;
        }
    }
    return steps;
}

void Run::check() const {
    const Table table = walk();
    const std::unordered_set<const VObject*> attributes(table.attributes.begin(),
                                                        table.attributes.end());
    const std::unordered_set<const VObject*> styles(table.styles.begin(), table.styles.end());
    const std::unordered_set<const VObject*> themes(table.themes.begin(), table.themes.end());
    const auto none_or = [](const std::unordered_set<const VObject*>& set, const VObject* object) {
        return object == nullptr || set.count(object) != 0;
    };
    for (VAttribute* attribute : table.attributes) {
        VAttribute* target =
            attribute->link() != nullptr ? attribute->link()->attribute() : nullptr;
        if (!none_or(attributes, target)) {
            fail("a link leads to an attribute that is not in the tree");
        }
        if (!none_or(attributes, attribute->style_attribute())) {
            fail("a style attribute is not in the tree");
        }
        if (target != nullptr) {
            const auto listed = target->dependent_attributes(false);
            if (std::find(listed.begin(), listed.end(), attribute) == listed.end()) {
                fail("a link target does not list the attribute linked to it");
            }
        }
        for (VAttribute* dependent : attribute->dependent_attributes(false)) {
            if (!none_or(attributes, dependent)) {
                fail("a dependent is not in the tree");
            }
            if (dependent->link() == nullptr || dependent->link()->attribute() != attribute) {
                fail("a dependent does not link to the attribute that lists it");
            }
        }
        if (read_chain(attribute, table.attributes.size()) > table.attributes.size()) {
            fail("links and style attributes form a ring");
        }
        (void)attribute->value();
        (void)attribute->type_index();
    }
    for (VStyle* style : table.styles) {
        if (!none_or(styles, style->base())) {
            fail("a base is not in the tree");
        }
        if (!none_or(styles, style->style())) {
            fail("an applied style is not in the tree");
        }
        (void)style->path();
        (void)style->children();
    }
    check_controller(controller, styles, themes);
    if (own) {
        check_controller(VController::instance(), styles, themes);
    }
}

void Run::check_controller(VController& checked, const std::unordered_set<const VObject*>& styles,
                           const std::unordered_set<const VObject*>& themes) const {
    VTheme* active = checked.active_theme();
    if (active != nullptr && themes.count(active) == 0) {
        fail("the active theme is not in the tree");
    }
    for (VStyle* style : checked.active_custom_styles()) {
        if (styles.count(style) == 0) {
            fail("an active custom style is not in the tree");
        }
    }
    if (&checked != &controller) {
        return;
    }
    for (const auto& entry : checked.themes()) {
        if (entry.second && checked.theme(entry.first) != entry.second.get()) {
            fail("a theme of the map is not found under its key");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    (void)files();
    // The instance's theme-added slots stay for its life: one, connected once, calls
    // those of the current run.
    static const bool dispatching = [] {
        VController::instance().on_theme_added([](VTheme* theme) {
            if (current_run != nullptr &&
                current_run->model_controller() == &VController::instance()) {
                current_run->theme_added(theme);
            }
        });
        return true;
    }();
    (void)dispatching;
    static uint64_t runs = 0;

    Input input(data, size);
    const uint8_t setup = input.next();
    Run run((setup & 1) != 0, ++runs);
    run.build(setup);
    run.read_specs(input);
    current_run = &run;
    run.arm_all();
    run.check();
    while (!input.empty()) {
        run.step(input);
        run.check();
    }
    run.read_all();
    current_run = nullptr;
    run.teardown();
    return 0;
}
