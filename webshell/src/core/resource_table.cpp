/*
 * Maps numeric ids to shared resources, with one lock around each access to the map. add hands out
 * the id that get and close take later; an id that is not in the map gives an error. Removed
 * resources are moved out under the lock and let go after it.
 */
#include "webshell/resources.hpp"

#include <utility>
#include <vector>

namespace webshell {
namespace {

Error unknown_resource(ResourceId id) {
    return make_error("resource id " + std::to_string(id) + " is unknown or already closed");
}

}  // namespace

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    const std::scoped_lock guard(lock_);
    const ResourceId id = next_id_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(ResourceId id) const {
    const std::scoped_lock guard(lock_);
    const auto found = resources_.find(id);
    if (found == resources_.end()) return unknown_resource(id);
    // The caller gets its own share, so the resource stays alive even if another thread closes the
    // id meanwhile.
    return found->second;
}

Result<void> ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> closed;  // released after the lock, in case its destructor calls back
    {
        const std::scoped_lock guard(lock_);
        const auto found = resources_.find(id);
        if (found == resources_.end()) return unknown_resource(id);
        closed = std::move(found->second);
        resources_.erase(found);
    }
    return {};
}

void ResourceTable::clear() {
    // Declared outside the locked block so that destructors run unlocked. next_id_ is not reset,
    // so ids handed out earlier do not come to name new resources.
    std::map<ResourceId, std::shared_ptr<Resource>> closed;
    {
        const std::scoped_lock guard(lock_);
        closed.swap(resources_);
    }
}

Error ResourceTable::wrong_kind(ResourceId id, const Resource& found, std::string_view expected) {
    return make_error("resource id " + std::to_string(id) + " is of kind " + std::string(found.kind()) +
                      ", expected " + std::string(expected));
}

}  // namespace webshell
