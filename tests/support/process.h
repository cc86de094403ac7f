// Test support: runs a built command in a child process and captures its output and exit status;
// with it, the temporary folder and file helpers of support/files.h.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

struct CommandResult {
  int exitStatus = -1; // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Runs binary with args (argv[0] is the binary); stdout and stderr go to temporary files so that
// a large output cannot block the child. inChild, when given, runs in the child just before the
// binary starts (to drop privileges or set limits); it may _exit.
inline CommandResult runCommand(const std::string &binary, const std::vector<std::string> &args,
                                const std::function<void()> &inChild = {}) {
  std::FILE *outFile = std::tmpfile();
  std::FILE *errFile = std::tmpfile();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(outFile), 1);
    ::dup2(::fileno(errFile), 2);
    if (inChild)
      inChild();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(binary.c_str()));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  CommandResult result;
  if (WIFEXITED(wstatus))
    result.exitStatus = WEXITSTATUS(wstatus);
  std::rewind(outFile);
  std::rewind(errFile);
  result.out = readAll(::fileno(outFile));
  result.err = readAll(::fileno(errFile));
  std::fclose(outFile);
  std::fclose(errFile);
  return result;
}

// The files of one command-level test, in a temporary folder of their own (none is created).
struct CommandFiles {
  TempDir dir;
  std::string matrix = dir.file("matrix.txt");
  std::string labels = dir.file("labels.txt");
  std::string model = dir.file("model.svm");
  std::string result = dir.file("result.txt");
};
