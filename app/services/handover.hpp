#pragma once
// The single-instance hand-over: a second launch sends its arguments and working directory
// to the running instance over a Unix socket in a private (0700) folder. Only the same user
// may connect, and messages are bounded.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::app::handover {

struct Message {
    std::vector<std::string> args;  // the second launch's whole argument list, program first
    std::string cwd;
};

inline constexpr std::size_t kMaxMessage = 1u << 20;

// $XDG_RUNTIME_DIR/io.fennimar.plus/<digest of the config dir>.sock, else
// <config dir>/.handover/instance.sock. None when no usable folder exists.
std::optional<std::string> socket_path(const std::string& config_dir);

std::string encode(const Message& message);
std::optional<Message> decode(std::string_view bytes);

// The second launch: true when the running instance took the message.
bool send(const std::string& socket_path, const Message& message);

struct Client;

class Server {
  public:
    // Each connection gets this long for its whole message; at most kMaxClients wait at once.
    static constexpr auto kClientDeadline = std::chrono::seconds(5);
    static constexpr std::size_t kMaxClients = 32;
    // When no descriptor is left even for refusing a connection.
    static constexpr auto kPauseAfterNoFds = std::chrono::milliseconds(200);

    using Handler = std::function<void(Message)>;
    // Binds the socket (replacing a stale one) and serves on the thread "vl-handover".
    static Result<std::unique_ptr<Server>> start(const std::string& socket_path, Handler handler);
    ~Server();

  private:
    Server(UniqueFd listener, UniqueFd wake_read, UniqueFd wake_write, std::string path,
           Handler handler);
    void serve();
    void accept_clients(std::vector<Client>& clients,
                        std::chrono::steady_clock::time_point& paused_until);
    bool read_client(Client& client);

    UniqueFd listener_, wake_read_, wake_write_;
    UniqueFd spare_;  // given up to refuse a connection when descriptors run out
    std::string path_;
    Handler handler_;
    std::thread thread_;
};

}  // namespace vl::app::handover
