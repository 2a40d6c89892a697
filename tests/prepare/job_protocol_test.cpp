/*
 * Checks the messages that carry jobs and answers over a socket pair: a request has to arrive as
 * it was sent, and malformed messages have to be refused without leaking a descriptor passed along
 * with them. SOCK_SEQPACKET keeps message boundaries, so one receive takes one whole message.
 */
#include "prepare/job_protocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct SocketPair {
  SocketPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fd)); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// The count includes the two dots and the descriptor opendir itself uses, so only the difference
// between two calls means something.
int openDescriptors() {
  int n = 0;
  DIR *d = opendir("/proc/self/fd");
  while (d && readdir(d))
    ++n;
  if (d)
    closedir(d);
  return n;
}

TEST(JobProtocolTest, ARequestReadsBackAndOneWhoseFitIsNoBoolIsRefused) {
  SocketPair pair;
  prepare::JobRequest sent;
  sent.job = 7;
  sent.settings.width = 640, sent.settings.height = 480, sent.settings.fit = true;
  sent.timeLimitSeconds = 3;
  sent.path = "pics/a.jpg";
  ASSERT_TRUE(prepare::sendRequest(pair.fd[0], sent));
  prepare::JobRequest got;
  ASSERT_TRUE(prepare::receiveRequest(pair.fd[1], &got));
  EXPECT_EQ(7u, got.job);
  EXPECT_TRUE(got.settings == sent.settings);
  EXPECT_EQ(3u, got.timeLimitSeconds);
  EXPECT_EQ(sent.path, got.path);

  // The same request with the byte of fit set to what no bool holds.
  std::vector<char> bytes(64 + sent.path.size());
  ASSERT_TRUE(prepare::sendRequest(pair.fd[0], sent));
  ssize_t n = recv(pair.fd[1], bytes.data(), bytes.size(), 0);
  ASSERT_GT(n, 0);
  // The head starts with the job and the settings, the settings aligned as a double is.
  size_t fitAt = alignof(ScaleSettings) + offsetof(ScaleSettings, fit);
  // fit was sent as true, so a 1 here confirms that fitAt points at its byte.
  ASSERT_EQ(1, bytes[fitAt]);
  // Reading a bool that holds neither 0 nor 1 is undefined, so the byte has to be checked before
  // it is used as one.
  bytes[fitAt] = 0x60;
  ASSERT_EQ(n, send(pair.fd[0], bytes.data(), static_cast<size_t>(n), 0));
  EXPECT_FALSE(prepare::receiveRequest(pair.fd[1], &got));
}

TEST(JobProtocolTest, AnAnswerOfTheWrongSizeLeavesNoDescriptorOpen) {
  SocketPair pair;
  int before = openDescriptors();
  for (size_t size : {size_t{0}, size_t{1}, sizeof(prepare::JobAnswer) - 1}) {
    int passed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(passed, 0);
    std::vector<char> body(size, 'x');
    ASSERT_TRUE(prepare::sendDatagram(pair.fd[0], body.data(), body.size(), passed));
    // The message holds its own reference to the open file, so what the count finds below is the
    // receiver's doing.
    close(passed);
    prepare::JobAnswer answer;
    // Starts at 0, so the -1 expected below has to come from receiveAnswer.
    int pixelFd = 0;
    EXPECT_FALSE(prepare::receiveAnswer(pair.fd[1], &answer, &pixelFd)) << size;
    EXPECT_EQ(-1, pixelFd) << size;
    EXPECT_EQ(before, openDescriptors()) << "a descriptor left open after " << size << " bytes";
  }
}

} // namespace
