/*
 * Starts the program with two close-on-exec pipes as its standard input and output, then exchanges
 * one JSON-RPC message per line over them. Outgoing messages go through writeLine, which polls a
 * non-blocking pipe against the reply limit. Incoming ones come through readLine, which keeps
 * partial reads in buffer_ until a line feed arrives. The constructor sends initialize, waits for
 * its answer and then sends the initialized notification, so the handshake is finished before any
 * other call. finish, closeInput and waitExit share in_, pid_ and status_; once a descriptor or
 * process is gone, later calls skip it and only return the stored status.
 */
#include "mcp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/format.h"

// The child gets this process's current environment, so variables a test set just before (PATH,
// TMPDIR and the fake's own) reach it.
extern char** environ;

namespace oxel::e2e {

McpClient::McpClient(const std::string& program, std::chrono::seconds replyLimit)
    : McpClient(program, {}, replyLimit) {}

McpClient::McpClient(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::seconds replyLimit, const std::string& capabilities)
    : replyLimit_(replyLimit) {
  ::signal(SIGPIPE, SIG_IGN);
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the parent's ends out of the child; if the child held the write end of its
  // own input pipe, closing in_ would never give it end of input.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The duplicated descriptors 0 and 1 do not inherit close-on-exec; standard error is left as it
  // is, so the program's diagnostics reach the test output.
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
  // The program starts as a host would start it: default signal actions
  // (not this process's ignored SIGPIPE) and nothing blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // An ignored signal stays ignored across exec, so without resetting every signal the child would
  // inherit the ignored SIGPIPE set above.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn returns its error number instead of setting errno; argv's strings live until after
  // the call.
  const int err = ::posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  // The check comes only after the spawn objects are destroyed and the child's ends closed.
  if (err != 0) throw std::runtime_error("spawn " + program);
  // The initialize answer is read and discarded.
  request("initialize", cat(R"({"protocolVersion":"2025-06-18","capabilities":)", capabilities,
                            R"(,"clientInfo":{"name":"e2e","version":"1"}})"));
  writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
}

McpClient::~McpClient() { finish(); }

// Closing input is the program's end of input; waiting past kExitLimit kills it and records a
// failure, and the killed status is still returned.
int McpClient::finish() {
  if (in_ >= 0) ::close(in_), in_ = -1;
  if (pid_ > 0) {
    // A program that never ends after its end of input is a failure of its
    // own, not a test run that hangs.
    const pid_t pid = pid_;
    if (waitFor(kExitLimit)) {
      ADD_FAILURE() << "program " << pid << " still ran "
                    << std::chrono::seconds(kExitLimit).count()
                    << " s after its end of input; killed";
    }
  }
  if (out_ >= 0) ::close(out_), out_ = -1;
  return status_;
}

// The deadline covers the whole line, not each read; with buffer_ "a\nb" it returns "a" and keeps
// "b" for the next call.
std::string McpClient::readLine() {
  const auto until = std::chrono::steady_clock::now() + replyLimit_;
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no answer in time");
    pollfd p{out_, POLLIN, 0};
    // A poll that times out or is interrupted loops back so the deadline check decides; a read of
    // 0 means the program closed its output.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the program closed its output");
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

void McpClient::closeInput() {
  if (in_ >= 0) ::close(in_), in_ = -1;
}

// Input stays open here, so this measures whether the program ends by itself.
int McpClient::waitExit(std::chrono::milliseconds limit) {
  waitFor(limit);
  return status_;
}

// Checks with WNOHANG every 5 ms; once the program exits or is killed, pid_ is -1 and the loop
// ends.
bool McpClient::waitFor(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = -1;
    } else if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
      return true;
    } else {
      ::usleep(5000);
    }
  }
  return false;
}

// in_ is non-blocking, so a megabyte line is written in pieces as the program drains the pipe;
// EAGAIN and EINTR just retry.
void McpClient::writeLine(const std::string& line) {
  // A program that stops reading must not leave the test blocked in write.
  const auto until = std::chrono::steady_clock::now() + replyLimit_;
  size_t done = 0;
  while (done < line.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the program took no input in time");
    pollfd p{in_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("write");
    if (n > 0) done += static_cast<size_t>(n);
  }
}

// Ids start at 1 and rise by one per request; notifications take none.
int McpClient::send(const std::string& method, const std::string& paramsJson) {
  const int id = nextId_++;
  writeLine(cat(R"({"jsonrpc":"2.0","id":)", id, R"(,"method":")", method,
                R"(","params":)", paramsJson, "}\n"));
  return id;
}

// The tool name is escaped as a JSON string, while the arguments are inserted verbatim and must
// already be valid JSON.
std::string McpClient::callParams(const std::string& tool, const std::string& argsJson) {
  std::string name;
  json::writeString(name, tool);
  return cat(R"({"name":)", name, R"(,"arguments":)", argsJson, "}");
}

int McpClient::callAsync(const std::string& tool, const std::string& argsJson) {
  return send("tools/call", callParams(tool, argsJson));
}

void McpClient::notify(const std::string& method, const std::string& paramsJson) {
  writeLine(cat(R"({"jsonrpc":"2.0","method":")", method, R"(","params":)", paramsJson,
                "}\n"));
}

// Returns whatever message comes next, which is this request's answer only when the program sends
// nothing else first.
json::Value McpClient::request(const std::string& method, const std::string& paramsJson) {
  send(method, paramsJson);
  return next();
}

json::Value McpClient::next() {
  auto v = json::parse(readLine());
  if (!v) throw std::runtime_error(v.error().message());
  return *v;
}

Reply McpClient::call(const std::string& tool, const std::string& argsJson) {
  json::Value v = request("tools/call", callParams(tool, argsJson));
  const json::Value* result = v.find("result");
  // An error response carries no result, so the whole message goes into the exception.
  if (result == nullptr) throw std::runtime_error("no result: " + json::write(v));
  Reply r;
  // isError counts only when it is the boolean true.
  if (const json::Value* e = result->find("isError")) r.isError = e->isBool() && e->asBool();
  // Text items join with line feeds ("a" and "b" give "a\nb"); every other item's data goes to
  // images.
  for (const json::Value& item : result->find("content")->items()) {
    if (item.find("type")->asString() == "text") {
      if (!r.text.empty()) r.text += "\n";
      r.text += item.find("text")->asString();
    } else {
      r.images.push_back(item.find("data")->asString());
    }
  }
  return r;
}

// Characters outside the alphabet, padding included, are skipped. acc may wrap, but only its low
// bits are read. "TWE=": T and W make 12 bits, giving byte 77 ('M'); E brings 10 bits, giving 97
// ('a'); the result is "Ma".
std::string base64Decode(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = val(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace oxel::e2e
