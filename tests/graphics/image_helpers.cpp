#include "tests/graphics/image_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "toolkit/message_list.h"

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/pixreel-images-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return std::string();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> TakeMessages() {
  std::vector<std::string> texts;
  for (KtMessage* m = gMessageList.top(); m; m = m->next())
    texts.insert(texts.begin(), m->text().isNull() ? std::string() : m->text().c_str());
  gMessageList.clear();
  return texts;
}

std::string WriteNetpbm(const ScratchDir& dir, const std::string& name, const std::string& header,
                        const std::vector<uint16_t>& samples, bool wide) {
  std::vector<unsigned char> bytes(header.begin(), header.end());
  for (uint16_t s : samples) {
    if (wide) bytes.push_back(uint8_t(s >> 8));
    bytes.push_back(uint8_t(s));
  }
  std::string path = dir.file(name);
  WriteBytes(path, bytes);
  return path;
}
