// Managed state: one shared instance per type, registered once and looked up
// from any thread for the rest of the run.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace vendra::desktop {

class StateStore {
 public:
  // False (and `value` dropped) when a `T` is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return items_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

// What the run loop reports to the application's event callback.
enum class RunEvent { Ready, ExitRequested, Exit };

}  // namespace vendra::desktop
