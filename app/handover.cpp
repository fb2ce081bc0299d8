/*
 * Passes a working directory and an argument list from one process to another of the same user
 * over a Unix domain socket. Both sides need the same path, which socket_path derives from the
 * configuration folder. The sender encodes the message, writes it and waits for a one-byte
 * acknowledgement. The server's own thread accepts one connection at a time, checks the peer,
 * decodes the message, acknowledges it and then calls the handler. A pipe wakes that thread when
 * the server is destroyed.
 */
#include "app/handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/sha.h>
#include <pthread.h>

#include "core/instance.hpp"

namespace vl::app::handover {

namespace {

constexpr auto kAck = '\x01';

// A folder only this user can enter; an existing one must be ours and private.
bool private_dir(const std::string& dir) {
    // An existing folder is accepted here only to be examined below, since mkdir leaves its owner
    // and mode as they were.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path fails the directory test. Any
    // group or other permission bit also refuses: 0755 & 0077 leaves 0055.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

// Least significant byte first whatever the machine's order, so 258 is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Consumes four bytes from the front of the view; with fewer left, both the view and v stay
// untouched. The cast through unsigned char keeps a byte such as 0xFF from being sign-extended
// over the higher bits.
bool get_u32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    // A path as long as the field is refused too, because the copy below includes the terminating
    // NUL.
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

// A stream may deliver fewer bytes than asked, hence the loop. End of stream before n bytes counts
// as failure, as does a receive timeout.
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

// The limit applies to each blocking call, not to the whole exchange; when it expires the call
// fails and the read or write helper returns false.
void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::optional<std::string> socket_path(const std::string& config_dir) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(config_dir.data()), config_dir.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string name;
    // Twelve digest bytes give 24 hex digits, so the name has a fixed length however long
    // config_dir is, and different configuration folders get different sockets.
    for (int i = 0; i < 12; ++i) {
        name.push_back(hex[digest[i] >> 4]);
        name.push_back(hex[digest[i] & 15]);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        std::string dir = std::string(runtime) + "/" + std::string(instance::kAppId);
        if (private_dir(dir)) {
            std::string path = dir + "/" + name + ".sock";
            if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
        }
    }
    // Reached when the runtime folder is unset, not absolute, not private or makes too long a
    // path. The name can be fixed here because the folder already belongs to one configuration.
    std::string dir = config_dir + "/.handover";
    if (!private_dir(dir)) return std::nullopt;
    std::string path = dir + "/instance.sock";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

// Layout: body length, then argument count, cwd length, cwd, and each argument with its own
// length. For cwd "/a" and one argument "x" the body is 4+4+2+4+1 = 15 bytes and the result 19.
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

// Takes the body without its leading length, which handle has already read. Each length is checked
// against what remains before it is used.
std::optional<Message> decode(std::string_view in) {
    Message m;
    std::uint32_t count = 0, len = 0;
    if (!get_u32(in, count) || !get_u32(in, len) || len > in.size()) return std::nullopt;
    m.cwd = std::string(in.substr(0, len));
    in.remove_prefix(len);
    // Every argument needs at least its four-byte length, so 10 remaining bytes can hold no more
    // than two; an impossible count is refused before the loop.
    if (count > in.size() / 4) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!get_u32(in, len) || len > in.size()) return std::nullopt;
        m.args.emplace_back(in.substr(0, len));
        in.remove_prefix(len);
    }
    // Leftover bytes mean the lengths do not describe the body, so the whole message is refused.
    if (!in.empty()) return std::nullopt;
    return m;
}

bool send(const std::string& path, const Message& message) {
    sockaddr_un addr{};
    if (!fill_address(path, addr)) return false;
    const std::string bytes = encode(message);
    // The four bytes of the length prefix are left out, so this is the same body size that handle
    // compares with the limit.
    if (bytes.size() - 4 > kMaxMessage) return false;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    set_timeouts(fd.get(), 5);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (!write_all_fd(fd.get(), bytes)) return false;
    char ack = 0;
    // True means the server read and decoded the message, not that its handler has finished, since
    // the acknowledgement goes out first.
    return read_exact(fd.get(), &ack, 1) && ack == kAck;
}

Result<std::unique_ptr<Server>> Server::start(const std::string& path, Handler handler) {
    sockaddr_un addr{};
    if (!fill_address(path, addr))
        return fail(ErrorCode::invalidInput, "socket path is too long", path);
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return fail_errno(errno);
    // Whoever holds the instance lock owns this name; a leftover socket is stale.
    ::unlink(path.c_str());
    // bind creates the socket file under the current umask, so 0077 denies group and others from
    // the start. The umask belongs to the whole process and is restored straight after.
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0) return fail_errno(bind_errno, path);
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
      path_(std::move(path)),
      handler_(std::move(handler)) {
    // Started in the constructor's body, once the descriptors and handler that serve uses are
    // initialised.
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vl-handover");
        serve();
    });
}

Server::~Server() {
    // The byte makes the wake pipe readable, which ends serve. The join comes before the members
    // close their descriptors, so the thread never polls a closed one; it also waits for a handler
    // still running.
    [[maybe_unused]] auto n = ::write(wake_write_.get(), "x", 1);
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
}

void Server::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so a stop request wins over a waiting connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client) handle(client.get());
    }
}

void Server::handle(int client) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot choose them; another user's
    // connection is dropped without an answer.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return;
    set_timeouts(client, 2);
    char head[4];
    if (!read_exact(client, head, 4)) return;
    std::string_view hv(head, 4);
    std::uint32_t size = 0;
    get_u32(hv, size);
    // Tested before the buffer is allocated, so the peer's number cannot demand more than
    // kMaxMessage bytes.
    if (size > kMaxMessage) return;
    std::string body(size, '\0');
    if (!read_exact(client, body.data(), size)) return;
    auto message = decode(body);
    if (!message) return;
    // Sent before the handler runs, so the sender's wait does not include the handler's work. The
    // handler runs on the server thread, and further connections wait until it returns.
    write_all_fd(client, std::string_view(&kAck, 1));
    handler_(std::move(*message));
}

}  // namespace vl::app::handover
