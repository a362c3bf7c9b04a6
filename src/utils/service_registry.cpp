/*
 * Keeps one process-wide table from service type to instance, plus the owned objects in creation
 * order. The header's get() and set() fill the slots, adopt() records ownership, and reset()
 * deletes the objects newest first.
 */
#include "utils/service_registry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {
struct Registry {
    std::unordered_map<std::type_index, QObject*> instances;
    std::vector<QObject*> order; // creation order, destroyed in reverse
};
Registry& registry() {
    static Registry r;
    return r;
}
} // namespace

QObject*& ServiceRegistry::slotFor(std::type_index type) { return registry().instances[type]; }

void ServiceRegistry::adopt(QObject* object) {
    auto& order = registry().order;
    if (std::find(order.begin(), order.end(), object) == order.end())
        order.push_back(object);
}

void ServiceRegistry::destroy(QObject* object) {
    auto& r = registry();
    r.order.erase(std::remove(r.order.begin(), r.order.end(), object), r.order.end());
    // One object may be installed under several types, so every slot holding it is cleared and
    // none keeps a deleted pointer.
    for (auto& [type, slot] : r.instances)
        if (slot == object)
            slot = nullptr;
    delete object;
}

void ServiceRegistry::reset() {
    auto& r = registry();
    while (!r.order.empty())
        destroy(r.order.back());
    r.instances.clear();
}
