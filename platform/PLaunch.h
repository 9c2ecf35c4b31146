// Starting other programs: always an argument vector through posix_spawnp,
// never a shell, so no text of a document can change what runs.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts argv[0] (searched on PATH) with argv, stdin from /dev/null. Answers 0
// and the child's id, or the errno of the failure. The child is reaped later.
int Spawn(const std::vector<std::string>& argv, pid_t* child = nullptr);
// Starts and waits at most timeoutMs for the child to end (it is killed after
// that). Answers 0 and the exit status, or an errno.
int SpawnAndWait(const std::vector<std::string>& argv, int timeoutMs, int* status = nullptr);
// Starts, waits as SpawnAndWait does and keeps what the child wrote on its standard
// output (at most 64 KB; the rest is read and dropped). Answers 0, or an errno.
int SpawnAndRead(const std::vector<std::string>& argv, int timeoutMs, std::string& output, int* status = nullptr);
// Collects children started by Spawn that have ended.
void ReapChildren();
// The full path of a program on PATH, or empty.
std::string FindProgram(const std::string& name);

} // namespace platform
