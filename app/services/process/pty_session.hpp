#pragma once
// Terminal sessions: the user's shell on a pseudo-terminal, its output streamed under
// credit-based flow control, keyboard input, size changes, and ending sessions.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/process/process_table.hpp"
#include "app/services/process/pump.hpp"
#include "app/services/process/session_table.hpp"
#include "core/error.hpp"

namespace vl::process {

struct PtySpawnRequest {
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<std::string> shell;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::vector<std::pair<std::string, std::string>> env;

    static Result<PtySpawnRequest> from_json(const nlohmann::json& j);
};

// {"type":"data","data"} and {"type":"exit","code","signal"?}, the signal as its description.
std::string pty_data_json(std::string_view text);
void write_pty_data_json(std::string& out, std::string_view text);
std::string pty_exit_json(const RunEvent& exit);
// The same, written over `out`: with room reserved beforehand it takes no fresh memory.
void write_pty_exit_json(std::string& out, const RunEvent& exit);
// Written to a terminal that is ended because one of its threads could not get memory.
inline constexpr std::string_view kOutOfMemoryNote =
    "\r\n[Fennimar+: this terminal ran out of memory and was ended.]\r\n";

// Program and arguments of a session: the interactive shell, or a command through it.
std::pair<std::string, std::vector<std::string>> pty_command(const PtySpawnRequest& request,
                                                             const std::string& default_shell);
bool has_locale_env();
std::vector<std::pair<std::string, std::string>> terminal_env(bool locale_set);

// Takes output only while it has credits, so a flooding program is held back by its terminal;
// after the child's exit it forwards what keeps coming for a little while, and everything up to
// the end of the output once nothing holds the terminal open (`master`, -1 when unknown).
// Returns the final event; `sink` gets the data events.
using PtySink = std::function<void(const std::string& json)>;
RunEvent pty_pump(PumpChannels::Receiver& receiver, const PtySink& sink, int master = -1);

class PtyTable {
  public:
    PtyTable();

    bool is_running(const std::string& id) const;
    Status spawn(const std::string& id, const PtySpawnRequest& request, PtySink sink);
    Status write(const std::string& id, std::string_view bytes);
    Status resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
    // Hangs up the session's group; SIGKILL 2 s later if it is still there.
    bool kill(const std::string& id);
    void ack(const std::string& id, std::uint32_t count);
    void kill_all(std::chrono::milliseconds grace);

  private:
    Status start(const std::string& id, const PtySpawnRequest& request, PtySink sink);
    struct Writer {
        std::mutex mu;
        UniqueFd fd;
    };
    struct Terminal {
        UniqueFd master;
        std::shared_ptr<Writer> writer;
    };
    struct Shared {
        SessionTable<Terminal> sessions;
    };
    static void start_kill_timer(std::shared_ptr<Shared> shared, std::string id,
                                 std::shared_ptr<ProcessGroup> group, std::uint64_t generation);
    std::shared_ptr<Shared> shared_;
};

}  // namespace vl::process
