#pragma once
// The file watchers of the front end by id. The map's lock is held only for lookup, insert
// and removal, never while a watcher is working; replaced and stopped watchers are released
// outside it.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/watch.hpp"

namespace vl::app {

class Watchers {
  public:
    using WatcherPtr = std::shared_ptr<watch::FsWatcher>;

    // Registers the watcher under `id`; an earlier one under that id is stopped.
    void insert(const std::string& id, WatcherPtr watcher);
    WatcherPtr get(const std::string& id) const;
    void stop(const std::string& id);
    std::size_t size() const;

  private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, WatcherPtr> map_;
};

}  // namespace vl::app
