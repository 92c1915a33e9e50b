// Native objects that commands hand to a page by id (images, menus, open files), kept per
// window until the page closes them or the window goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace webshell {

using ResourceId = std::uint32_t;

// A native object behind an id. Its destructor releases it; that runs when it is closed and
// no command is still using it.
class Resource {
public:
    virtual ~Resource() = default;
    // What it is, for error texts: "image", "menu", "file".
    [[nodiscard]] virtual std::string_view kind() const = 0;
};

// One window's resources. Ids start at 1 and are never reused. Safe to use from any thread.
class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource under `id`, or an error naming the id: unknown or closed.
    [[nodiscard]] Result<std::shared_ptr<Resource>> get(ResourceId id) const;

    // The resource under `id` as a T (a Resource with `static constexpr std::string_view kKind`),
    // or an error naming the id and what it is instead.
    template <typename T>
    [[nodiscard]] Result<std::shared_ptr<T>> get_as(ResourceId id) const {
        auto found = get(id);
        if (!found) return found.error();
        if (auto typed = std::dynamic_pointer_cast<T>(*found)) return typed;
        return wrong_kind(id, **found, T::kKind);
    }

    // Takes the resource out of the table; it is released once no command uses it.
    Result<void> close(ResourceId id);

    // Takes every resource out of the table.
    void clear();

private:
    static Error wrong_kind(ResourceId id, const Resource& found, std::string_view expected);

    mutable std::mutex lock_;
    ResourceId next_id_ = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace webshell
