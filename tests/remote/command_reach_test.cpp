// Every command of the command table, with arguments of each shape it takes, reaches the show
// the same way over the socket and over OSC.
#include "remote/json_protocol.h"
#include "remote/osc_protocol.h"

#include <gtest/gtest.h>
#include <lo/lo.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Words that fit an argument as the table writes it: the first of its choices, a number for
// MS, N and STATUS, a property (and its value) for NAME and VALUE.
std::vector<std::string> sampleArguments(const std::string &arguments) {
  std::vector<std::string> words;
  std::istringstream in(arguments);
  for (std::string word; in >> word;) {
    bool optional = word.front() == '[';
    if (optional)
      word = word.substr(1, word.size() - 2);
    word = word.substr(0, word.find('|'));
    if (word == "MS" || word == "N" || word == "STATUS")
      word = "3";
    else if (word == "NAME")
      word = "delay";
    else if (word == "VALUE")
      word = "40";
    words.push_back(word);
  }
  return words;
}

std::vector<char> oscMessage(const std::string &name, const std::vector<std::string> &words) {
  lo_message m = lo_message_new();
  for (const std::string &w : words) {
    int number = 0;
    if (parseInteger(w, &number))
      lo_message_add_int32(m, number);
    else
      lo_message_add_string(m, w.c_str());
  }
  std::string path = std::string(remote::oscPrefix) + name;
  size_t size = 0;
  void *bytes = lo_message_serialise(m, path.c_str(), nullptr, &size);
  std::vector<char> packet(static_cast<char *>(bytes), static_cast<char *>(bytes) + size);
  free(bytes);
  lo_message_free(m);
  return packet;
}

TEST(CommandReachTest, EveryCommandComesTheSameOverTheSocketAndOverOsc) {
  int rows = 0;
  for (const CommandInfo *row = commandTable; row->name; ++row, ++rows) {
    std::vector<std::string> words = sampleArguments(row->arguments);
    std::string text = row->name;
    for (const std::string &w : words)
      text += " " + w;
    SCOPED_TRACE(text);
    Command expected;
    std::string error;
    ASSERT_TRUE(parseCommand(text, &expected, &error)) << error;

    nlohmann::json request = {{"command", nlohmann::json::array({row->name})}};
    for (const std::string &w : words) {
      int number = 0;
      request["command"].push_back(parseInteger(w, &number) ? nlohmann::json(number)
                                                            : nlohmann::json(w));
    }
    remote::Request viaSocket = remote::parseRequest(request.dump());
    ASSERT_EQ(remote::Request::Kind::command, viaSocket.kind) << viaSocket.error;
    EXPECT_EQ(commandText(expected), commandText(viaSocket.command));

    std::vector<char> packet = oscMessage(row->name, words);
    std::vector<remote::OscCommand> viaOsc = remote::readOscPacket(packet.data(), packet.size());
    ASSERT_EQ(1u, viaOsc.size());
    ASSERT_TRUE(viaOsc[0].ok) << viaOsc[0].error;
    EXPECT_EQ(commandText(expected), commandText(viaOsc[0].command));
  }
  EXPECT_GE(rows, 28);
}

} // namespace
