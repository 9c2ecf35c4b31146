#include "PLaunch.h"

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
std::vector<pid_t>& Children()
{
    static auto* list = new std::vector<pid_t>;
    return *list;
}

int Start(const std::vector<std::string>& argv, pid_t* child)
{
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) return err;
    *child = pid;
    return 0;
}
} // namespace

namespace platform {

int Spawn(const std::vector<std::string>& argv, pid_t* child)
{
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
    pid_t pid = 0;
    int err = Start(argv, &pid);
    if (err) return err;
    int st = 0;
    for (int waited = 0;; waited += 10) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return errno;
        if (waited >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return ETIMEDOUT;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    if (status) *status = st;
    return 0;
}

void ReapChildren()
{
    auto& list = Children();
    for (size_t i = 0; i < list.size();) {
        int st;
        pid_t r = waitpid(list[i], &st, WNOHANG);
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
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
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
