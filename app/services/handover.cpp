#include "app/services/handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "core/hash.hpp"
#include "core/instance.hpp"

namespace vl::app::handover {

namespace {

constexpr auto kAck = '\x01';

// A folder only this user can enter; an existing one must be ours and private.
bool private_dir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// send(2) with MSG_NOSIGNAL: a peer that went away must not kill this process with SIGPIPE.
bool write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool read_exact(int fd, char* buf, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::read(fd, buf, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::optional<std::string> socket_path(const std::string& config_dir) {
    auto digest = hash::hash_bytes(hash::HashAlgorithm::sha256, config_dir);
    if (!digest) return std::nullopt;
    const std::string name = digest->substr(0, 24);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        std::string dir = std::string(runtime) + "/" + std::string(instance::kAppId);
        if (private_dir(dir)) {
            std::string path = dir + "/" + name + ".sock";
            if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
        }
    }
    std::string dir = config_dir + "/.handover";
    if (!private_dir(dir)) return std::nullopt;
    std::string path = dir + "/instance.sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

std::string encode(const Message& m) {
    std::string body;
    put_u32(body, static_cast<std::uint32_t>(m.args.size()));
    put_u32(body, static_cast<std::uint32_t>(m.cwd.size()));
    body += m.cwd;
    for (const auto& a : m.args) {
        put_u32(body, static_cast<std::uint32_t>(a.size()));
        body += a;
    }
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

std::optional<Message> decode(std::string_view in) {
    Message m;
    std::uint32_t count = 0, len = 0;
    if (!get_u32(in, count) || !get_u32(in, len) || len > in.size()) return std::nullopt;
    m.cwd = std::string(in.substr(0, len));
    in.remove_prefix(len);
    if (count > in.size() / 4) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!get_u32(in, len) || len > in.size()) return std::nullopt;
        m.args.emplace_back(in.substr(0, len));
        in.remove_prefix(len);
    }
    if (!in.empty()) return std::nullopt;
    return m;
}

bool send(const std::string& path, const Message& message) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) return false;
    const std::string bytes = encode(message);
    if (bytes.size() - 4 > kMaxMessage) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    set_timeouts(fd.get(), 5);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (!write_all_fd(fd.get(), bytes)) return false;
    char ack = 0;
    return read_exact(fd.get(), &ack, 1) && ack == kAck;
}

Result<std::unique_ptr<Server>> Server::start(const std::string& path, Handler handler) {
    sockaddr_un addr{};
    if (!fill_address(path, addr))
        return fail(ErrorCode::invalidInput, "socket path is too long", path);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) return fail_errno(errno);
    // Whoever holds the instance lock owns this name; a leftover socket is stale.
    ::unlink(path.c_str());
    // bind() takes the new file's mode from the socket's own inode, so the socket is private
    // from the start without touching the umask that other threads rely on. The folder is
    // private as well.
    if (::fchmod(listener.get(), 0600) != 0) return fail_errno(errno, path);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail_errno(errno, path);
    if (::listen(listener.get(), 16) != 0) return fail_errno(errno, path);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return fail_errno(errno);
    return std::unique_ptr<Server>(new Server(std::move(listener), UniqueFd(wake[0]),
                                              UniqueFd(wake[1]), path, std::move(handler)));
}

Server::Server(UniqueFd listener, UniqueFd wake_read, UniqueFd wake_write, std::string path,
               Handler handler)
    : listener_(std::move(listener)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
      path_(std::move(path)),
      handler_(std::move(handler)) {
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vl-handover");
        serve();
    });
}

Server::~Server() {
    [[maybe_unused]] auto n = ::write(wake_write_.get(), "x", 1);
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
}

using Clock = std::chrono::steady_clock;

// One connected second launch, read without blocking as its bytes arrive.
struct Client {
    UniqueFd fd;
    Clock::time_point deadline;
    std::string bytes;
};

namespace {

// The whole message once it is complete; nullopt while more is to come. Sets `bad` for a
// message that can never be valid.
std::optional<std::string_view> complete_message(const std::string& bytes, bool& bad) {
    if (bytes.size() < 4) return std::nullopt;
    std::string_view head(bytes.data(), 4);
    std::uint32_t size = 0;
    get_u32(head, size);
    if (size > kMaxMessage || bytes.size() > 4 + std::size_t{size}) {
        bad = true;
        return std::nullopt;
    }
    if (bytes.size() < 4 + std::size_t{size}) return std::nullopt;
    return std::string_view(bytes).substr(4);
}

int ms_until(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 60'000));
}

}  // namespace

void Server::accept_clients(std::vector<Client>& clients,
                            std::chrono::steady_clock::time_point& paused_until) {
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the waiting connection would keep the listener readable
                // for ever. Take it with the spare descriptor and close it, so the launch
                // that made it starts on its own instead of waiting.
                // Without a spare, the listener rests for a moment instead of spinning.
                if (!spare_) {
                    paused_until = Clock::now() + kPauseAfterNoFds;
                    return;
                }
                spare_.reset();
                const bool took =
                    UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)).get() >= 0;
                spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                if (took) continue;  // more may be waiting
            }
            return;  // EAGAIN and everything else: wait for the next readiness
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            cred.uid != ::geteuid())
            continue;
        if (clients.size() >= kMaxClients) {
            // The one that has waited longest makes room.
            auto oldest = std::min_element(clients.begin(), clients.end(), [](auto& a, auto& b) {
                return a.deadline < b.deadline;
            });
            clients.erase(oldest);
        }
        clients.push_back(Client{std::move(fd), Clock::now() + kClientDeadline, {}});
    }
}

// False when the client is done (answered, refused or gone).
bool Server::read_client(Client& client) {
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::recv(client.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        client.bytes.append(buf, static_cast<std::size_t>(n));
        bool bad = false;
        auto body = complete_message(client.bytes, bad);
        if (bad) return false;
        if (!body) continue;
        auto message = decode(*body);
        if (!message) return false;
        write_all_fd(client.fd.get(), std::string_view(&kAck, 1));
        handler_(std::move(*message));
        return false;
    }
}

void Server::serve() {
    // Clients are served side by side, each within its own deadline, so a slow or silent
    // connection cannot hold up a real second launch.
    std::vector<Client> clients;
    auto paused_until = Clock::time_point::min();
    for (;;) {
        const auto now = Clock::now();
        std::erase_if(clients, [&](const Client& c) { return c.deadline <= now; });
        const bool listening = paused_until <= now;
        std::vector<pollfd> fds;
        fds.push_back({wake_read_.get(), POLLIN, 0});
        fds.push_back({listening ? listener_.get() : -1, POLLIN, 0});
        int timeout = listening ? -1 : ms_until(paused_until);
        for (const auto& c : clients) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            const int left = ms_until(c.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        // Clients first: accepting may reorder the list.
        std::vector<bool> done(clients.size(), false);
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (fds[i + 2].revents) done[i] = !read_client(clients[i]);
        for (std::size_t i = clients.size(); i-- > 0;)
            if (done[i]) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        if (fds[1].revents & POLLIN) accept_clients(clients, paused_until);
    }
}

}  // namespace vl::app::handover
