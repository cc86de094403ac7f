// Test support: checks the line a command prints for --version. It is the command's name and the
// project's version, followed, when the sources are a git clone, by " (git COMMIT)" where COMMIT
// abbreviates the clone's HEAD and ends in "-dirty" when tracked files differ from it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The full commit of the sources' HEAD, or "" when they are not a git clone.
inline std::string sourcesCommit() {
  if (!std::filesystem::exists(std::filesystem::path(NORRIGAN_SOURCE_DIR) / ".git"))
    return "";
  std::FILE *git = ::popen("git -C '" NORRIGAN_SOURCE_DIR "' rev-parse HEAD 2>/dev/null", "r");
  if (git == nullptr)
    return "";
  char text[64] = {};
  std::string commit = std::fgets(text, sizeof text, git) ? text : "";
  ::pclose(git);
  while (!commit.empty() && commit.back() == '\n')
    commit.pop_back();
  return commit;
}

// "" when out is command's version line, else what is wrong with it.
inline std::string versionLineProblem(const std::string &out, const std::string &command) {
  const std::string plain = command + " " + NORRIGAN_PROJECT_VERSION;
  const std::string commit = sourcesCommit();
  if (commit.empty())
    return out == plain + "\n" ? "" : "expected '" + plain + "', got '" + out + "'";
  const std::string start = plain + " (git ";
  if (out.rfind(start, 0) != 0 || out.size() < start.size() + 9 || out.substr(out.size() - 2) != ")\n")
    return "expected '" + start + "COMMIT)', got '" + out + "'";
  std::string shown = out.substr(start.size(), out.size() - 2 - start.size());
  if (shown.size() > 6 && shown.substr(shown.size() - 6) == "-dirty")
    shown.resize(shown.size() - 6);
  if (shown.size() < 7 || commit.rfind(shown, 0) != 0)
    return "'" + shown + "' does not abbreviate HEAD " + commit;
  return "";
}
