#pragma once
// Starting programs: argv only, never a shell. The one way this program starts children. The
// child gets standard streams on /dev/null unless a pipe is asked for, no descriptors above 2
// except those handed over on purpose, an empty signal mask and default dispositions for the
// signals this process handles or ignores, in a session or process group of its own.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/file_io.hpp"

namespace vl::platform {

// Starts `program` (looked up on PATH when it has no "/") with `args` in `cwd`. Gives the
// child's pid, or the errno of the failed start (ENOENT when the program does not exist).
Expected<pid_t, int> spawn_child(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& cwd);

// Hands the child to a detached thread that reaps it, so it never lingers as a zombie.
void spawn_detached(pid_t child);

struct ChildIo {
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    // A descriptor for standard output instead of a pipe (pipe_stdout false): the child shares
    // its open file, offset included, so a file's filling can be watched from here.
    int stdout_fd = -1;
    // (descriptor here, number it gets in the child): open files handed over by number, so
    // that their contents never appear on a command line or in a file name.
    std::vector<std::pair<int, int>> handed;
    // A session of its own keeps a terminal's signals away from the child. Without it the
    // child still leads a new process group (its id is the child's pid), for killpg.
    bool own_session = true;
    // A pseudo-terminal's slave by name, for all three standard streams: the child opens it
    // itself after starting its session, so it becomes the controlling terminal and no
    // descriptor of it ever exists here for another child to inherit. Implies own_session.
    std::string terminal;
    // SIGKILL for the child when the thread that started it ends, as it does when this
    // process is killed outright: for children the caller waits for on that same thread.
    bool die_with_parent = false;
    // Variables the child gets on top of this process's environment, replacing same-named ones
    // (a later pair replaces an earlier one).
    std::vector<std::pair<std::string, std::string>> env;
};

struct PipedChild {
    pid_t pid = -1;
    UniqueFd in;   // write end of the child's standard input, when piped
    UniqueFd out;  // read end of its standard output, when piped
    UniqueFd err;  // read end of its standard error, when piped
};

// As spawn_child, with the streams and descriptors `io` asks for; an empty `cwd` keeps this
// process's folder. The caller reaps the child, with waitpid on its pid only.
Expected<PipedChild, int> spawn_piped(const std::string& program,
                                      const std::vector<std::string>& args, const std::string& cwd,
                                      const ChildIo& io);

}  // namespace vl::platform
