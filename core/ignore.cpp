/*
 * Turns ignore files into ordered rule lists and works out which global excludes file applies.
 * IgnoreFile::parse compiles one glob per usable line, read and read_at feed it from disk, and
 * matched asks the rules from last to first. Separately, global_excludes_path scans git's
 * configuration texts through excludes_file_in_config; its environment comes in as a GitEnv, so a
 * caller can supply other values than the process's own. Failures to read stay silent: an ignore
 * file then has no rules and a configuration file is passed over.
 */
#include "core/ignore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/file_io.hpp"

namespace vl::ignore {

namespace {

constexpr std::size_t kMaxIgnoreFileBytes = 16 * 1024 * 1024;

std::string_view trim_line_end(std::string_view line) {
    // Trailing blanks go unless escaped with a backslash.
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) {
        std::size_t slashes = 0;
        // An odd number of backslashes before the blank means the last one escapes it. With one
        // backslash the blank stays; with two, they escape each other and the blank goes.
        for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++slashes;
        if (slashes % 2 == 1) break;
        --end;
    }
    return line.substr(0, end);
}

}  // namespace

IgnoreFile IgnoreFile::parse(std::string_view content) {
    IgnoreFile f;
    // A byte order mark left in place would become part of the first pattern or hide a leading
    // "#".
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    glob::Options opts;
    opts.braces = false;
    opts.backslash_escape = true;
    opts.strict_recursive = false;
    while (!content.empty()) {
        auto nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A pattern that really starts with "#" is written "\#": it passes this test, and the
        // glob, compiled with backslash escapes on, reads the "#" literally.
        if (line.empty() || line[0] == '#') continue;
        line = trim_line_end(line);
        Rule r;
        // The marks come off from the outside in: "!build/" sets negated, then dir_only, and
        // leaves "build". The end slash must go before the search for "/" below, or "build/" would
        // count as anchored.
        if (!line.empty() && line[0] == '!') {
            r.negated = true;
            line.remove_prefix(1);
        }
        if (line.ends_with('/')) {
            r.dir_only = true;
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        // A "/" anywhere but at the end anchors the pattern to the file's folder.
        r.basename = line.find('/') == std::string_view::npos;
        // Only after basename is settled may the leading slash go: "/foo" stays anchored yet
        // compiles as "foo", because the relative paths it is matched against have no leading
        // slash.
        if (line[0] == '/') line.remove_prefix(1);
        if (line.empty()) continue;
        auto g = glob::Glob::compile(line, opts);
        if (!g) continue;
        r.glob = std::move(*g);
        if (!r.basename) f.anchored_ = true;
        f.rules_.push_back(std::move(r));
    }
    return f;
}

IgnoreFile IgnoreFile::read(const std::string& path) {
    return read_at(AT_FDCWD, path.c_str());
}

IgnoreFile IgnoreFile::read_at(int dirfd, const char* name) {
    // A FIFO or device under an ignore file's name must not stall the walk.
    struct ::stat st {};
    auto fd = file_io::open_regular_at(dirfd, name, name, &st);
    if (!fd) return {};
    auto text = file_io::read_fd(fd->get(), name, static_cast<std::uint64_t>(st.st_size),
                                 kMaxIgnoreFileBytes);
    // An empty list makes matched answer none for every entry, so an unreadable file has no
    // effect.
    if (!text) return {};
    return parse(*text);
}

Match IgnoreFile::matched(std::string_view rel, std::string_view name, bool is_dir) const {
    // Going backwards, the first hit is the last matching rule in the file. With "*.log" followed
    // by "!keep.log", "keep.log" meets the negated rule first and gives whitelist, while "a.log"
    // gives ignore. A result of none means that no rule applied, which callers can tell from
    // whitelist.
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        if (it->glob.matches(it->basename ? name : rel))
            return it->negated ? Match::whitelist : Match::ignore;
    }
    return Match::none;
}

GitEnv GitEnv::from_environment() {
    GitEnv e;
    // A variable set to nothing ends up the same as an unset one.
    if (const char* h = std::getenv("HOME")) e.home = h;
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) e.xdg_config_home = x;
    return e;
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return goes too, so files with CRLF line ends read the same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A configuration value: quotes removed, escapes decoded, a comment outside quotes dropped.
std::string config_value(std::string_view v) {
    std::string out;
    bool quoted = false;
    // Unquoted blanks are held back until another character follows, so those at the start or
    // before a comment vanish while inner ones survive: "a b  # x" gives "a b".
    std::size_t pending_blanks = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == '#' || c == ';')) break;
        if (!quoted && (c == ' ' || c == '\t')) {
            ++pending_blanks;
            continue;
        }
        if (pending_blanks && !out.empty()) out.append(pending_blanks, ' ');
        pending_blanks = 0;
        // Taking the next character here keeps an escaped quote from toggling quoted. Apart from
        // \n and \t the character stands for itself, and a lone backslash at the end is kept.
        if (c == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string expand_home(std::string value, const GitEnv& env) {
    // Dropping only the "~" keeps the slash: "~/x" with home "/h" gives "/h/x". Forms such as
    // "~user/x" pass unchanged.
    if (value.starts_with("~/") && !env.home.empty()) return env.home + value.substr(1);
    return value;
}

}  // namespace

std::optional<std::string> excludes_file_in_config(std::string_view text) {
    std::optional<std::string> found;
    bool in_core = false;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            auto close = line.find(']');
            // Without a closing bracket the section name is empty, which also ends any core
            // section before it.
            std::string_view section =
                trim(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
            in_core =
                iequals(section, "core");  // a subsection such as [core "x"] is another section
            if (close == std::string_view::npos) continue;
            // A setting may follow its header on the same line, as in "[core] excludesFile = x".
            line = trim(line.substr(close + 1));
            if (line.empty()) continue;
        }
        if (!in_core) continue;
        auto eq = line.find('=');
        std::string_view key = trim(line.substr(0, eq));
        if (!iequals(key, "excludesfile")) continue;
        if (eq == std::string_view::npos) continue;
        // No early return: a later setting in the same text replaces an earlier one.
        found = config_value(trim(line.substr(eq + 1)));
    }
    return found;
}

std::optional<std::string> global_excludes_path(const GitEnv& env) {
    // Listed from weakest to strongest, since each file that has the setting overwrites the choice
    // so far. Changing this order changes which file wins.
    std::vector<std::string> configs = {"/etc/gitconfig"};
    std::string xdg = !env.xdg_config_home.empty() ? env.xdg_config_home
                      : !env.home.empty()          ? env.home + "/.config"
                                                   : std::string();
    if (!xdg.empty()) configs.push_back(xdg + "/git/config");
    if (!env.home.empty()) configs.push_back(env.home + "/.gitconfig");
    std::optional<std::string> chosen;
    for (const auto& c : configs) {
        auto text = file_io::read_all(c, 1024 * 1024);
        if (!text) continue;
        if (auto v = excludes_file_in_config(*text)) chosen = expand_home(*v, env);
    }
    // With no setting, or an empty one, the default location applies. It needs a configuration
    // folder, so without XDG_CONFIG_HOME and HOME the answer is nullopt.
    if (chosen && !chosen->empty()) return chosen;
    if (xdg.empty()) return std::nullopt;
    return xdg + "/git/ignore";
}

}  // namespace vl::ignore
