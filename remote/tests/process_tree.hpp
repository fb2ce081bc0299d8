#pragma once
// Finding and signalling the processes a test server started, to cut its connections.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vl::remote::testing {

// Every process below `root`, from /proc: the processes of a server's connections.
inline std::vector<pid_t> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parent_of;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            if (!std::getline(in, line)) continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent_of.emplace_back(pid, ppid);
        }
        ::closedir(d);
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const auto& [pid, ppid] : parent_of)
            if (ppid == out[i]) out.push_back(pid);
    out.erase(out.begin());
    return out;
}

inline void signal_all(const std::vector<pid_t>& pids, int sig) {
    for (pid_t p : pids) ::kill(p, sig);
}

}  // namespace vl::remote::testing
