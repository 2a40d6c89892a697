/*
 * Talks to the show over a Unix socket in lines of JSON. sendCommand and followEvents each build a
 * request with requestLine, open a Session, send the request and then take lines from
 * Session::next until one settles the matter; fromReply turns the show's answer into an Outcome.
 * One deadline, fixed at the start, covers connecting, sending and waiting for the reply, and each
 * wait gets only what is left of it. The Session owns the socket and the bytes read ahead, so one
 * Session must serve the whole exchange.
 */
#include "msg/client.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace msg {
namespace {

using nlohmann::json;

// The one request a connection carries; the show gives its id back in the reply.
constexpr long long requestId = 1;

// The show's lines are short; an endless one means the other end is no show, and must not
// take all memory.
constexpr size_t maxLine = 1024 * 1024;

// The monotonic clock does not jump when the system time is set, so a deadline stays as far away
// as it was meant to be.
long long nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// What poll takes for the time left until deadline; a deadline below 0 is none.
int pollTimeout(long long deadline) {
  if (deadline < 0)
    return -1;
  // A deadline that has passed gives 0, which makes poll look once without waiting; a negative
  // value would make it wait for ever.
  long long left = deadline - nowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The error is handed in because building the text could change errno, and because one caller
// names an error that no system call set.
std::string systemError(const char *doing, int error) {
  return std::string(doing) + ": " + std::strerror(error);
}

// The bytes that nlohmann::json can write without throwing: well-formed UTF-8, without
// overlong forms, surrogates or code points beyond U+10FFFF.
bool isUtf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t more;
    unsigned long point;
    unsigned long least;
    // The lead byte tells how many bytes follow, which of its bits count, and the least code point
    // that needs this length. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, which is at least 0x80 and
    // passes; C0 80 gives 0 and is refused as overlong.
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, point = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The bytes left include the lead, so there must be more than "more" of them; this keeps
    // text[i + k] inside the text.
    if (text.size() - i <= more)
      return false;
    for (size_t k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = point << 6 | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

// One connection to the show, closed when it goes out of scope.
class Session {
public:
  Session(const std::string &socketPath, int timeoutMs) : path_(socketPath), timeout_(timeoutMs) {}
  ~Session() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // What ended a wait: a whole line, the show hanging up, the deadline, activity on stopFd, or an
  // error. Only failed fills in *problem.
  enum class Read { line, closed, timedOut, stopped, failed };

  bool open(const std::string &request, long long deadline, Outcome *problem);
  // The next line without its newline; failed leaves the reason in *problem.
  Read next(std::string *line, long long deadline, int stopFd, Outcome *problem);

  Outcome failure(const std::string &what) const {
    return {Outcome::Status::failed, path_ + ": " + what};
  }
  Outcome noAnswer() const {
    // %g leaves out needless zeros: 5000 ms reads as 5 seconds, 2500 as 2.5.
    char text[64];
    std::snprintf(text, sizeof text, "no answer within %g seconds", timeout_ / 1000.0);
    return failure(text);
  }

private:
  // A show that is stuck must not hold the client: connect and send give up at deadline.
  bool limitSending(long long deadline) {
    int left = pollTimeout(deadline);
    // A zero SO_SNDTIMEO means no limit at all, so an expired deadline has to be caught before it
    // gets there. Otherwise 2500 ms left becomes 2 s and 500000 µs.
    if (left <= 0)
      return false;
    timeval limit{left / 1000, (left % 1000) * 1000};
    return ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
  }

  std::string path_;
  int timeout_;
  // Stays -1 until open has a socket, which tells the destructor whether there is one to close.
  int fd_ = -1;
  std::string buffer_;
  // How many bytes at the start of buffer_ are known to hold no newline, so that a long line
  // coming in pieces is not searched from its start each time.
  size_t scanned_ = 0;
};

bool Session::open(const std::string &request, long long deadline, Outcome *problem) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the copy below takes the closing NUL along.
  if (path_.size() >= sizeof address.sun_path) {
    *problem = failure(systemError("cannot connect", ENAMETOOLONG));
    return false;
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *problem = failure(systemError("cannot make a socket", errno));
    return false;
  }
  int status;
  // The limit is set anew on each try, so interruptions by signals cannot stretch the wait past
  // the deadline.
  do {
    if (!limitSending(deadline)) {
      *problem = noAnswer();
      return false;
    }
    status = ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  } while (status != 0 && errno == EINTR);
  // Linux reports a connect on a Unix socket that ran out of its send timeout as EAGAIN, hence the
  // different message for it.
  if (status != 0) {
    *problem = errno == EAGAIN ? noAnswer() : failure(systemError("cannot connect", errno));
    return false;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    if (!limitSending(deadline)) {
      *problem = noAnswer();
      return false;
    }
    // send may take only part of the request, so sent moves on and the loop offers the rest.
    // MSG_NOSIGNAL turns a closed connection into EPIPE instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    // A show that turns the connection away hangs up at once; its reason is still to be read.
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
      return true;
    if (n < 0) {
      *problem = errno == EAGAIN ? noAnswer() : failure(systemError("cannot send", errno));
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

Session::Read Session::next(std::string *line, long long deadline, int stopFd, Outcome *problem) {
  for (;;) {
    // One read can bring several lines or a piece of one. From "ab\ncd" this call gives "ab" and
    // keeps "cd" for the next. Lines already here are given out before the deadline or stopFd is
    // looked at.
    size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      line->assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      return Read::line;
    }
    scanned_ = buffer_.size();
    // Tested before each further read, which keeps buffer_ within maxLine plus one chunk.
    if (buffer_.size() > maxLine) {
      *problem = failure("a line of more than 1 MiB came, which no show sends");
      return Read::failed;
    }
    // poll passes over a negative descriptor and leaves its revents at 0, so a stopFd of -1 means
    // that nothing can stop the wait.
    pollfd ends[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = ::poll(ends, 2, pollTimeout(deadline));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0) {
      *problem = failure(systemError("cannot wait for the show", errno));
      return Read::failed;
    }
    if (ready == 0)
      return Read::timedOut;
    // Looked at before the socket, so a steady stream of events cannot hold off a stop. Any bit
    // counts, including the hang-up of a pipe whose other end was closed.
    if (ends[1].revents != 0)
      return Read::stopped;
    char chunk[64 * 1024];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      *problem = failure(systemError("cannot read", errno));
      return Read::failed;
    }
    // An unfinished line still in buffer_ is not given out.
    if (got == 0)
      return Read::closed;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

bool isEvent(const json &value) { return value.is_object() && value.contains("event"); }

bool answersUs(const json &value) {
  if (!value.is_object())
    return false;
  auto id = value.find("request_id");
  if (id == value.end() || !id->is_number())
    return false;
  // The show answers with 0 when it could not read a request's id and when it turns a
  // connection away; either way the answer is to our request, the only one sent here.
  return *id == requestId || (*id == 0 && value.contains("error"));
}

// Expects an object, as answersUs has made sure. Any error text but "success" is the show's
// refusal and is passed on as it is, except for the full house, which counts as a failure to
// connect. Data that is a string is given without quotes, anything else as JSON: 40 becomes "40"
// and a newline.
Outcome fromReply(const Session &session, const json &reply, const std::string &line) {
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_string())
    return session.failure("a reply without an error text: " + line);
  const std::string &text = error->get_ref<const std::string &>();
  if (text == "too many clients")
    return session.failure("the show turned the connection away: " + text);
  if (text != "success")
    return {Outcome::Status::refused, text};
  auto data = reply.find("data");
  if (data == reply.end() || data->is_null())
    return {Outcome::Status::success, ""};
  // The parser let only UTF-8 text through, so dump() cannot throw on it.
  return {Outcome::Status::success,
          (data->is_string() ? data->get<std::string>() : data->dump()) + "\n"};
}

Outcome closedEarly(const Session &session) {
  return session.failure("the show closed the connection before it replied");
}

} // namespace

// The words "get" and "delay" with id 1 give {"command":["get","delay"],"request_id":1} and a
// newline. A newline inside a word is escaped by dump, so the request stays one line. An empty
// result means a word was not UTF-8; a real request has at least its newline.
std::string requestLine(const std::vector<std::string> &words, long long id) {
  json command = json::array();
  for (const std::string &word : words) {
    if (!isUtf8(word))
      return std::string();
    command.push_back(word);
  }
  json request = json::object();
  request["command"] = std::move(command);
  request["request_id"] = id;
  return request.dump() + "\n";
}

Outcome sendCommand(const std::string &socketPath, const std::vector<std::string> &words,
                    int timeoutMs) {
  std::string request = requestLine(words, requestId);
  if (request.empty())
    return {Outcome::Status::failed,
            "the command and its arguments must be UTF-8 text, as the show's JSON is"};
  long long deadline = nowMs() + timeoutMs;
  Session session(socketPath, timeoutMs);
  Outcome problem;
  if (!session.open(request, deadline, &problem))
    return problem;
  for (;;) {
    std::string line;
    switch (session.next(&line, deadline, -1, &problem)) {
    case Session::Read::line:
      break;
    case Session::Read::closed:
      return closedEarly(session);
    case Session::Read::timedOut:
    case Session::Read::stopped:
      return session.noAnswer();
    case Session::Read::failed:
      return problem;
    }
    // With exceptions turned off, a line that is not JSON gives a discarded value, which is no
    // object. It is passed over like an event, and the wait goes on under the same deadline.
    json value = json::parse(line, nullptr, false);
    if (answersUs(value))
      return fromReply(session, value, line);
  }
}

Outcome followEvents(const std::string &socketPath, int stopFd, std::FILE *out, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  Session session(socketPath, timeoutMs);
  Outcome problem;
  if (!session.open(requestLine({"subscribe", "display"}, requestId), deadline, &problem))
    return problem;
  const Outcome done{Outcome::Status::success, ""};
  bool subscribed = false;
  for (;;) {
    std::string line;
    // The deadline holds only until the subscription is confirmed; from then on -1 waits without
    // limit, and the show hanging up or stopFd ends the call as a success.
    switch (session.next(&line, subscribed ? -1 : deadline, stopFd, &problem)) {
    case Session::Read::line:
      break;
    case Session::Read::closed:
      return subscribed ? done : closedEarly(session);
    case Session::Read::stopped:
      return done;
    case Session::Read::timedOut:
      return session.noAnswer();
    case Session::Read::failed:
      return problem;
    }
    json value = json::parse(line, nullptr, false);
    if (isEvent(value)) {
      // next took the newline off. The flush hands each event on at once, even when out is a pipe,
      // and brings a write error to light here.
      line += '\n';
      if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
        return {Outcome::Status::failed, systemError("cannot write the events", errno)};
    } else if (!subscribed && answersUs(value)) {
      Outcome answer = fromReply(session, value, line);
      if (answer.status != Outcome::Status::success)
        return answer;
      subscribed = true;
    }
  }
}

} // namespace msg
