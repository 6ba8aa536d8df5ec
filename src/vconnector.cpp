#include <Vantle/vconnector>

#include <map>
#include <memory>

#include "vinternal.h"

namespace Vantle {

template <class... Args>
struct VANTLE_HIDDEN VConnector<Args...>::Impl {
    using Slot = std::function<void(Args...)>;

    VConnectionID next_id;
    // Shared, so a pass can hold on to the slot it calls while that slot
    // disconnects itself or destroys the connector; the pass calls the stored
    // function itself, so a slot's own state carries over between firings.
    std::map<VConnectionID, std::shared_ptr<Slot>> slots;
    // Set while execute runs, so a slot that destroys the connector ends the pass
    // instead of touching freed memory.
    bool* destroyed_during_execute = nullptr;

    ~Impl() {
        if (destroyed_during_execute != nullptr) {
            *destroyed_during_execute = true;
        }
    }

    // Each slot copied into a function of its own: copies never share state.
    void copy_slots(const Impl& other) {
        next_id = other.next_id;
        slots.clear();
        for (const auto& entry : other.slots) {
            slots.emplace(entry.first, std::make_shared<Slot>(*entry.second));
        }
    }
};

// The record is made by the first connect: most signals never get a slot, and a
// connector without one then costs a null pointer.
template <class... Args>
VConnector<Args...>::VConnector() : impl(nullptr) {}

template <class... Args>
VConnector<Args...>::~VConnector() {
    delete impl;
}

template <class... Args>
VConnector<Args...>::VConnector(const VConnector& other) : impl(nullptr) {
    if (other.impl != nullptr) {
        impl = new Impl;
        impl->copy_slots(*other.impl);
    }
}

template <class... Args>
VConnector<Args...>& VConnector<Args...>::operator=(const VConnector& other) {
    if (this == &other) {
        return *this;
    }
    if (other.impl != nullptr) {
        if (impl == nullptr) {
            impl = new Impl;
        }
        impl->copy_slots(*other.impl);
    } else if (impl != nullptr) {
        // Kept, not deleted: a pass of this connector may be running.
        impl->next_id = VConnectionID();
        impl->slots.clear();
    }
    return *this;
}

template <class... Args>
VConnectionID VConnector<Args...>::connect(std::function<void(Args...)> slot) {
    if (impl == nullptr) {
        impl = new Impl;
    }
    impl->slots.emplace(impl->next_id, std::make_shared<typename Impl::Slot>(std::move(slot)));
    return impl->next_id++;
}

template <class... Args>
void VConnector<Args...>::disconnect(const VConnectionID& id) {
    if (impl != nullptr) {
        impl->slots.erase(id);
    }
}

template <class... Args>
void VConnector<Args...>::execute(Args... args) {
    if (impl == nullptr || impl->slots.empty()) {
        return;  // the common case: a signal nobody listens to
    }
    bool destroyed = false;
    bool* const outer = impl->destroyed_during_execute;
    impl->destroyed_during_execute = &destroyed;
    // Restores the outer pass's flag on every exit, also by exception; when the
    // connector is gone, the outer pass is told instead.
    struct Restore {
        VConnector* connector;
        bool* outer;
        bool& destroyed;
        ~Restore() {
            if (destroyed) {
                if (outer != nullptr) {
                    *outer = true;
                }
            } else {
                connector->impl->destroyed_during_execute = outer;
            }
        }
    } restore{this, outer, destroyed};

    // Walk the live table: slots connected during the pass run at its end, slots
    // disconnected before their turn do not run.
    auto it = impl->slots.begin();
    while (it != impl->slots.end()) {
        const VConnectionID id = it->first;
        // Held while it runs, even if it disconnects itself or ends the connector.
        const std::shared_ptr<typename Impl::Slot> slot = it->second;
        Internal::host_may_run();
        (*slot)(args...);
        if (destroyed) {
            return;
        }
        it = impl->slots.upper_bound(id);
    }
}

// The extern declaration in the header carries the export of the class, on
// Windows too: repeating it on this definition is an attribute GCC ignores and
// warns about, since the type is already defined by then.
template class VConnector<>;
template VANTLE_EXPORT VConnector<VTheme*>::VConnector();
template VANTLE_EXPORT VConnector<VTheme*>::~VConnector();
template VANTLE_EXPORT VConnector<VTheme*>::VConnector(const VConnector<VTheme*>&);
template VANTLE_EXPORT VConnector<VTheme*>& VConnector<VTheme*>::operator=(
    const VConnector<VTheme*>&);
template VANTLE_EXPORT VConnectionID VConnector<VTheme*>::connect(std::function<void(VTheme*)>);
template VANTLE_EXPORT void VConnector<VTheme*>::execute(VTheme*);

}  // namespace Vantle
