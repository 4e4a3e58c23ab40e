/*
 * Spawns a program with its output sent to a file, then polls for its end until a time limit.
 */
#include "testsupport/run_program.h"

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mv {
namespace {
constexpr int kPollMs = 20;
}  // namespace

// posix_spawn's child runs only inside the C library until exec, so it
// touches none of the checker's state.
int RunProgramToFile(const QString& program, const QStringList& arguments, const QString& outputFile, int timeoutMs) {
  // Owns the bytes argv points into, so it is filled before the pointers are taken and outlives
  // the spawn.
  std::vector<QByteArray> storage{QFile::encodeName(program)};
  for (const QString& a : arguments) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const QByteArray output = QFile::encodeName(outputFile);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open: descriptor 2 becomes a copy of 1 and shares its file offset, so neither
  // stream overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  // Counts sleeps, not clock time: a limit of 200 allows ten sleeps of 20 ms before the kill.
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += kPollMs) {
    if (waited >= timeoutMs) {
      kill(child, SIGKILL);
      // Collects the killed child, which would otherwise stay a zombie.
      waitpid(child, &status, 0);
      return -1;
    }
    QThread::msleep(kPollMs);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mv
