#pragma once
// File watching on inotify: recursive watches that follow new folders, file watches that
// survive another program's atomic save, and events gathered over a fixed window on one
// "vl-fswatch" thread, thinned out and handed to a sink.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::watch {

enum class FsEventKind { create, modify, remove, rename, other };

struct FsEvent {
    FsEventKind kind;
    std::vector<std::string> paths;
    bool operator==(const FsEvent&) const = default;
};

// A JSON array of {"kind", "paths"} without blanks.
std::string events_json(const std::vector<FsEvent>& events);

// Drops create and modify events of paths that are gone, and repeated (kind, paths) pairs.
std::vector<FsEvent> coalesce_batch(std::vector<FsEvent> batch);

using Sink = std::function<void(std::vector<FsEvent>)>;

class FsWatcher {
  public:
    static constexpr std::chrono::milliseconds kWindow{150};

    // Fails with io and the system's text when inotify or the thread cannot be set up.
    static Result<std::shared_ptr<FsWatcher>> create(std::chrono::nanoseconds window, Sink sink);
    ~FsWatcher();
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;

    // Watching a path again replaces its recursion mode.
    Status watch(const std::string& path, bool recursive);
    Status unwatch(const std::string& path);
    // Stops the thread and drops every watch; later calls fail with "watcher is closed".
    void close();

    // The watches currently held in the kernel (for tests).
    std::size_t kernel_watch_count() const;
    // Pretend the kernel refuses watches beyond this many (for tests of the watch limit).
    void set_watch_limit_for_testing(std::size_t limit) { test_limit_ = limit; }
    // Keeps the thread from reading while the lock is held, so the kernel queue can overflow.
    std::unique_lock<std::mutex> hold_for_testing() { return std::unique_lock(mu_); }

  private:
    FsWatcher() = default;

    struct Dir {
        int wd = -1;
        std::set<std::string> owners;      // roots that want every entry of this folder
        std::set<std::string> recursive;   // the subset of owners that want subfolders too
        std::set<std::string> file_names;  // single files watched through this folder
    };
    struct Root {
        bool recursive = false;
        bool is_dir = true;
    };

    void run();
    void read_events(std::vector<FsEvent>& batch);
    // Adds (or joins) the watch of one folder; returns errno or 0.
    int add_dir(const std::string& dir, const std::string& owner, bool recursive);
    // Watches the folder and, for recursive owners, every folder below it. New entries found
    // in folders that appeared after their parent was watched are reported through `found`.
    int add_tree(const std::string& dir, const std::string& owner, bool recursive,
                 std::vector<FsEvent>* found);
    void release_dir(const std::string& dir);
    void drop_owner(const std::string& root);

    mutable std::mutex mu_;
    UniqueFd inotify_;
    UniqueFd wake_;  // eventfd that tells the thread to stop
    std::thread thread_;
    std::chrono::nanoseconds window_{kWindow};
    Sink sink_;
    bool closed_ = false;
    std::map<std::string, Root> roots_;
    std::unordered_map<std::string, Dir> dirs_;
    std::unordered_map<int, std::vector<std::string>>
        wd_dirs_;  // one inode may sit under several paths
    std::size_t test_limit_ = 0;
};

}  // namespace vl::watch
