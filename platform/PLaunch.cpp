/*
 * Runs other programs from argument vectors and collects them when they end. Start launches the
 * child on both paths: Spawn records its id in the shared list and returns at once, while Wait
 * polls one child until it ends or its time is up, gathering its output through a pipe when asked.
 * Children started by Wait never enter the list, so ReapChildren leaves their status to Wait. The
 * list has no lock, so callers in several threads must take turns.
 */
#include "PLaunch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The list is never deleted, so code that runs while the process exits can still use it.
std::vector<pid_t>& Children()
{
    static auto* list = new std::vector<pid_t>;
    return *list;
}

// Starts the child with stdin from /dev/null and, when output is not -1, its stdout on
// that descriptor (above 2, close-on-exec, as the caller's other end).
int Start(const std::vector<std::string>& argv, pid_t* child, int output = -1)
{
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy on descriptor 1 is made without close-on-exec and so reaches the new program, while
    // the original end closes by itself.
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so err is what callers must
    // pass on.
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) return err;
    *child = pid;
    return 0;
}

const size_t kMostOutput = 64 * 1024;

// Reads what is there to read on fd into output (up to kMostOutput); false at its end.
bool Drain(int fd, std::string& output)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // Reading goes on past the limit because a full pipe would block the child.
            if (output.size() < kMostOutput) output.append(buf, std::min((size_t)n, kMostOutput - output.size()));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the pipe is empty but still open; zero bytes or another error means there
        // is no more to come.
        return n < 0 && errno == EAGAIN;
    }
}

// Returns 0 only when the child was collected, whatever its own result was. status then holds the
// raw waitpid value, to be read with WIFEXITED and WEXITSTATUS.
int Wait(const std::vector<std::string>& argv, int timeoutMs, int* status, std::string* output)
{
    int fds[2] = {-1, -1};
    if (output) {
        if (pipe2(fds, O_CLOEXEC) != 0) return errno;
        // With the standard descriptors closed the pipe could take their numbers, which
        // the child's own set-up would then overwrite.
        for (int& fd : fds)
            if (fd <= 2) {
                int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
                close(fd);
                fd = moved;
            }
        // Only this end waits for nothing: the child writes as to any pipe.
        if (fds[0] < 0 || fds[1] < 0 || fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
            for (int fd : fds)
                if (fd >= 0) close(fd);
            return EMFILE;
        }
    }
    pid_t pid = 0;
    int err = Start(argv, &pid, fds[1]);
    // The child has its own copy of the write end. Were this one left open, the reading end would
    // never see the end of the output.
    if (fds[1] >= 0) close(fds[1]);
    if (err) {
        if (fds[0] >= 0) close(fds[0]);
        return err;
    }
    bool open = fds[0] >= 0;
    int st = 0;
    // waited adds up the sleeps, not the clock. With timeoutMs 25 the child is checked at 0, 10,
    // 20 and 30, and the last check kills it; with 0 it gets a single check.
    for (int waited = 0;; waited += 10) {
        // The pipe is emptied while the child runs, so a child that writes much never blocks.
        if (open) open = Drain(fds[0], *output);
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            err = errno;
            if (fds[0] >= 0) close(fds[0]);
            return err;
        }
        if (waited >= timeoutMs) {
            kill(pid, SIGKILL);
            // This wait may block, but only briefly after SIGKILL, and it keeps the child from
            // staying behind as a zombie.
            waitpid(pid, &st, 0);
            if (fds[0] >= 0) close(fds[0]);
            return ETIMEDOUT;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // Picks up what the child wrote between the last Drain and its end.
    if (open) Drain(fds[0], *output);
    if (fds[0] >= 0) close(fds[0]);
    if (status) *status = st;
    return 0;
}

} // namespace

namespace platform {

int Spawn(const std::vector<std::string>& argv, pid_t* child)
{
    // Collecting here keeps ended children from piling up in a program that only ever calls Spawn.
    ReapChildren();
    pid_t pid = 0;
    int err = Start(argv, &pid);
    if (err) return err;
    Children().push_back(pid);
    if (child) *child = pid;
    return 0;
}

int SpawnAndWait(const std::vector<std::string>& argv, int timeoutMs, int* status)
{
    return Wait(argv, timeoutMs, status, nullptr);
}

int SpawnAndRead(const std::vector<std::string>& argv, int timeoutMs, std::string& output, int* status)
{
    output.clear();
    return Wait(argv, timeoutMs, status, &output);
}

void ReapChildren()
{
    auto& list = Children();
    for (size_t i = 0; i < list.size();) {
        int st;
        pid_t r = waitpid(list[i], &st, WNOHANG);
        // ECHILD means the child was already collected elsewhere, so its id is dropped too. The
        // last entry fills the gap and i stays, so that the moved entry is checked next.
        if (r == list[i] || (r < 0 && errno == ECHILD)) {
            list[i] = list.back();
            list.pop_back();
        } else {
            i++;
        }
    }
}

std::string FindProgram(const std::string& name)
{
    if (name.empty()) return "";
    // A name with a slash is a path already and is not looked up on PATH.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Empty entries, which a shell would take as the current folder, are skipped.
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            struct stat st;
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        }
        start = end + 1;
    }
    return "";
}

} // namespace platform
