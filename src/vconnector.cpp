#include <Vantle/vconnector>

#include <map>

#include "vinternal.h"

namespace Vantle {

template <class... Args>
struct VANTLE_HIDDEN VConnector<Args...>::Impl {
    VConnectionID next_id;
    std::map<VConnectionID, std::function<void(Args...)>> slots;
    // Set while execute runs, so a slot that destroys the connector ends the pass
    // instead of touching freed memory.
    bool* destroyed_during_execute = nullptr;

    ~Impl() {
        if (destroyed_during_execute != nullptr) {
            *destroyed_during_execute = true;
        }
    }
};

template <class... Args>
VConnector<Args...>::VConnector() : impl(new Impl) {}

template <class... Args>
VConnector<Args...>::~VConnector() {
    delete impl;
}

template <class... Args>
VConnector<Args...>::VConnector(const VConnector& other) : impl(new Impl) {
    impl->next_id = other.impl->next_id;
    impl->slots = other.impl->slots;
}

template <class... Args>
VConnector<Args...>& VConnector<Args...>::operator=(const VConnector& other) {
    if (this != &other) {
        impl->next_id = other.impl->next_id;
        impl->slots = other.impl->slots;
    }
    return *this;
}

template <class... Args>
VConnectionID VConnector<Args...>::connect(std::function<void(Args...)> slot) {
    impl->slots.emplace(impl->next_id, std::move(slot));
    return impl->next_id++;
}

template <class... Args>
void VConnector<Args...>::disconnect(const VConnectionID& id) {
    impl->slots.erase(id);
}

template <class... Args>
void VConnector<Args...>::execute(Args... args) {
    if (impl->slots.empty()) {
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
        // A copy keeps the function alive while it runs, even if it disconnects itself.
        const std::function<void(Args...)> slot = it->second;
        slot(args...);
        if (destroyed) {
            return;
        }
        it = impl->slots.upper_bound(id);
    }
}

// The extern declarations in the header carry the visibility; Windows wants the
// export on the definition instead.
#if defined(_WIN32)
template class VANTLE_EXPORT VConnector<>;
#else
template class VConnector<>;
#endif
template VANTLE_EXPORT VConnector<VTheme*>::VConnector();
template VANTLE_EXPORT VConnector<VTheme*>::~VConnector();
template VANTLE_EXPORT VConnector<VTheme*>::VConnector(const VConnector<VTheme*>&);
template VANTLE_EXPORT VConnector<VTheme*>& VConnector<VTheme*>::operator=(
    const VConnector<VTheme*>&);
template VANTLE_EXPORT VConnectionID VConnector<VTheme*>::connect(std::function<void(VTheme*)>);
template VANTLE_EXPORT void VConnector<VTheme*>::execute(VTheme*);

}  // namespace Vantle
