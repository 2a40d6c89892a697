// OSC packets, made with liblo as senders make them or broken byte by byte, give their commands
// in order or an error in place of each command they cannot give.
#include "remote/osc_protocol.h"

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Packet = std::vector<char>;

// One OSC argument as the sender chose its type.
struct Arg {
  char type;
  // Carries integers and floats alike until newMessage() casts it back. A double holds an int32_t
  // and a float exactly, and an int64_t up to 2^53, far above the 99999999999 used below.
  double number = 0;
  std::string text;
};

Arg i32(int32_t v) { return {LO_INT32, double(v), ""}; }
Arg i64(int64_t v) { return {LO_INT64, double(v), ""}; }
Arg f32(float v) { return {LO_FLOAT, v, ""}; }
Arg f64(double v) { return {LO_DOUBLE, v, ""}; }
Arg str(const std::string &s) { return {LO_STRING, 0, s}; }
Arg sym(const std::string &s) { return {LO_SYMBOL, 0, s}; }
// For types whose tag is the whole value, such as true or nil, and for those to which newMessage()
// gives fixed contents, such as a blob.
Arg bare(char type) { return {type, 0, ""}; }

// Builds the message in memory, its arguments in the order given. The caller owns the result:
// message() frees it itself, while a bundle takes it over and frees it with
// lo_bundle_free_recursive().
lo_message newMessage(const std::vector<Arg> &args) {
  lo_message m = lo_message_new();
  for (const Arg &a : args) {
    switch (a.type) {
    case LO_INT32:
      lo_message_add_int32(m, static_cast<int32_t>(a.number));
      break;
    case LO_INT64:
      lo_message_add_int64(m, static_cast<int64_t>(a.number));
      break;
    case LO_FLOAT:
      lo_message_add_float(m, static_cast<float>(a.number));
      break;
    case LO_DOUBLE:
      lo_message_add_double(m, a.number);
      break;
    case LO_STRING:
      lo_message_add_string(m, a.text.c_str());
      break;
    case LO_SYMBOL:
      lo_message_add_symbol(m, a.text.c_str());
      break;
    case LO_TRUE:
      lo_message_add_true(m);
      break;
    case LO_FALSE:
      lo_message_add_false(m);
      break;
    case LO_NIL:
      lo_message_add_nil(m);
      break;
    case LO_INFINITUM:
      lo_message_add_infinitum(m);
      break;
    case LO_CHAR:
      lo_message_add_char(m, 'x');
      break;
    case LO_TIMETAG:
      lo_message_add_timetag(m, LO_TT_IMMEDIATE);
      break;
    case LO_MIDI: {
      uint8_t midi[4] = {0, 0x90, 60, 100};
      lo_message_add_midi(m, midi);
      break;
    }
    case LO_BLOB: {
      // The message keeps its own copy of the bytes, which is why the blob can be freed right
      // after it was added.
      lo_blob blob = lo_blob_new(5, "bytes");
      lo_message_add_blob(m, blob);
      lo_blob_free(blob);
      break;
    }
    default:
      ADD_FAILURE() << "no way to add type " << a.type;
    }
  }
  return m;
}

// Takes over a buffer that liblo allocated, copies it and frees it; the pointer is dead
// afterwards.
Packet bytesOf(void *bytes, size_t size) {
  Packet packet(static_cast<char *>(bytes), static_cast<char *>(bytes) + size);
  std::free(bytes);
  return packet;
}

// Gives the bytes a sender would put on the wire. With the address /zelvaronix/next and no
// arguments these are 24: 16 characters and a zero padded to 20, then a comma padded to 4.
Packet message(const std::string &path, const std::vector<Arg> &args = {}) {
  lo_message m = newMessage(args);
  size_t size = 0;
  void *bytes = lo_message_serialise(m, path.c_str(), nullptr, &size);
  Packet packet = bytesOf(bytes, size);
  lo_message_free(m);
  return packet;
}

struct Element {
  std::string path;
  std::vector<Arg> args;
};

lo_bundle newBundle(const std::vector<Element> &elements) {
  lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
  for (const Element &e : elements)
    lo_bundle_add_message(b, e.path.c_str(), newMessage(e.args));
  return b;
}

// Uses up the bundle: it is freed together with the messages and bundles inside it, so neither b
// nor what was added to it may be used again.
Packet serialisedBundle(lo_bundle b) {
  size_t size = 0;
  void *bytes = lo_bundle_serialise(b, nullptr, &size);
  Packet packet = bytesOf(bytes, size);
  lo_bundle_free_recursive(b);
  return packet;
}

// Big-endian, as OSC writes its integers: 4096 becomes 00 00 10 00. The shift binds before the
// mask, so a byte is moved down first and then cut to 8 bits.
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
}

// A bundle made byte by byte, for the shapes liblo will not make: each element is led by the
// size given, whatever its bytes are.
Packet rawBundle(const std::vector<std::pair<uint32_t, std::string>> &elements) {
  // The length is given because the tag's closing zero is part of it; without the 8 the string
  // would end after #bundle.
  std::string bytes("#bundle\0", 8);
  // The time tag 0, 1 is OSC's way to say "immediately". It makes the header 16 bytes long, and
  // the elements start right after it.
  bytes += be32(0) + be32(1);
  for (const auto &[size, element] : elements)
    bytes += be32(size) + element;
  return Packet(bytes.begin(), bytes.end());
}

std::string text(const Packet &p) { return std::string(p.begin(), p.end()); }

// Each result as a command text, or "error: " and its reason.
std::vector<std::string> outcomes(const Packet &packet) {
  std::vector<std::string> texts;
  for (const remote::OscCommand &c : remote::readOscPacket(packet.data(), packet.size()))
    texts.push_back(c.ok ? commandText(c.command) : "error: " + c.error);
  return texts;
}

const std::string prefix = remote::oscPrefix;

// An address that names a property reads it without an argument and sets it with one; other
// addresses pass their arguments on as words. Floats must come out in the shortest form that fits
// their own type: 29.97f widened to double is about 29.969999, yet the command has to say 29.97.
TEST(OscProtocolTest, MessagesBecomeTheirCommands) {
  const struct {
    std::string path;
    std::vector<Arg> args;
    const char *command;
  } cases[] = {
      {prefix + "next", {}, "next"},
      {prefix + "delay", {i32(120)}, "set delay 120"},
      {prefix + "delay", {}, "get delay"},
      {prefix + "fps", {f32(29.97f)}, "set fps 29.97"},
      {prefix + "fps", {f32(25)}, "set fps 25"},
      {prefix + "fps", {f32(0.1f)}, "set fps 0.1"},
      {prefix + "fps", {f64(29.97)}, "set fps 29.97"},
      {prefix + "fps", {str("30000/1001")}, "set fps 30000/1001"},
      {prefix + "fit", {bare(LO_TRUE)}, "set fit true"},
      {prefix + "fit", {bare(LO_FALSE)}, "set fit false"},
      {prefix + "picture", {}, "get picture"},
      {prefix + "grid", {i32(3)}, "grid 3"},
      {prefix + "grid", {i32(3), str("strip")}, "grid 3 strip"},
      {prefix + "grid", {i64(4), sym("rows")}, "grid 4 rows"},
      {prefix + "pause", {}, "pause"},
      {prefix + "fill-order", {sym("toggle")}, "fill-order toggle"},
      {prefix + "fixed-delay", {i64(250)}, "fixed-delay 250"},
      {prefix + "quit", {}, "quit"},
      {prefix + "quit", {i32(-2)}, "quit -2"},
      {prefix + "set", {str("delay"), i32(40)}, "set delay 40"},
      {prefix + "set", {str("fps"), str("30000/1001")}, "set fps 30000/1001"},
      {prefix + "set", {str("fps"), f64(23.976)}, "set fps 23.976"},
      {prefix + "set", {str("fps"), i64(50)}, "set fps 50"},
      {prefix + "set", {str("fps"), f32(59.94f)}, "set fps 59.94"},
      {prefix + "get", {sym("picture")}, "get picture"},
  };
  for (const auto &c : cases) {
    Packet packet = message(c.path, c.args);
    EXPECT_EQ(std::vector<std::string>{c.command}, outcomes(packet)) << c.path;
  }
}

TEST(OscProtocolTest, BundlesGiveTheirMessagesInOrder) {
  Packet three = serialisedBundle(
      newBundle({{prefix + "next", {}}, {prefix + "delay", {i32(120)}}, {prefix + "quit", {}}}));
  EXPECT_EQ((std::vector<std::string>{"next", "set delay 120", "quit"}), outcomes(three));

  lo_bundle outer = newBundle({{prefix + "next", {}}});
  // The outer bundle takes this one over and frees it. Its commands are expected where it stands,
  // between next and pause.
  lo_bundle inner = newBundle({{prefix + "delay", {}}, {prefix + "grid", {i32(2)}}});
  lo_bundle_add_bundle(outer, inner);
  lo_bundle_add_message(outer, (prefix + "pause").c_str(), newMessage({}));
  EXPECT_EQ((std::vector<std::string>{"next", "get delay", "grid 2", "pause"}),
            outcomes(serialisedBundle(outer)));

  // An error takes its message's place; the others still count.
  Packet mixed = serialisedBundle(
      newBundle({{prefix + "next", {}}, {prefix + "jump", {}}, {prefix + "fps", {str("25")}}}));
  EXPECT_EQ((std::vector<std::string>{"next", "error: unknown OSC address /zelvaronix/jump",
                                      "set fps 25"}),
            outcomes(mixed));

  // An empty bundle is a complete 16-byte header: it gives no command and no error, unlike the
  // bundle tag alone further down.
  EXPECT_EQ(std::vector<std::string>{}, outcomes(serialisedBundle(newBundle({}))));
}

// The seed is fixed and the standard lays down the sequence of std::mt19937, so a failure can be
// repeated with the same bytes.
Packet randomPacket(size_t size) {
  std::mt19937 generator(20240611);
  Packet bytes(size);
  for (char &b : bytes)
    b = static_cast<char>(generator() & 0xff);
  return bytes;
}

// depth counts the innermost bundle too: 1 skips the loop, and 50 wraps it 49 times. b is the
// outermost bundle so far and owns those inside it.
Packet nestedBundles(int depth) {
  lo_bundle b = newBundle({{prefix + "next", {}}});
  for (int level = 1; level < depth; ++level) {
    lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_bundle_add_bundle(outer, b);
    b = outer;
  }
  return serialisedBundle(b);
}

// Every result an error, and none with a line break: each goes out as one line on stderr.
void expectOnlyErrors(const std::string &what, const Packet &packet, const std::string &reason) {
  std::vector<remote::OscCommand> results = remote::readOscPacket(packet.data(), packet.size());
  EXPECT_FALSE(results.empty()) << what;
  // Bounds the errors as well as the commands: 10000 bad elements must not give 10000 lines.
  EXPECT_LT(results.size(), 1000u) << what;
  bool mentioned = false;
  for (const remote::OscCommand &c : results) {
    EXPECT_FALSE(c.ok) << what << " gave the command " << commandText(c.command);
    EXPECT_FALSE(c.error.empty()) << what;
    // Text from the packet can get into the error. If the address with a line break were copied as
    // it is, its second half would look like a report of its own.
    EXPECT_EQ(std::string::npos, c.error.find_first_of("\r\n")) << what << ": " << c.error;
    // One error with the reason is enough, since a flood may give other errors before the one that
    // reports the cap.
    mentioned = mentioned || c.error.find(reason) != std::string::npos;
  }
  EXPECT_TRUE(mentioned) << what << ": expected an error with \"" << reason << "\", got "
                         << ::testing::PrintToString(outcomes(packet));
}

// The cases go from bytes that are no OSC, over addresses and arguments that fit no command, to
// bundles whose sizes lie. There, 4096 points past the 24 bytes present; 0xfffffffc is a multiple
// of four that, added in 32 bits, would step back by 4 and seem to fit; 5 ends inside the packet
// but off the four-byte grid.
TEST(OscProtocolTest, HostilePacketsGiveOnlyErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string wrongTypes = "wrong argument types";
  // The first 20 of its 24 bytes are the padded address, so the cut below loses exactly the type
  // tags.
  Packet next = message(prefix + "next");
  const struct {
    const char *what;
    Packet packet;
    std::string reason;
  } cases[] = {
      {"random bytes", randomPacket(4096), "not an OSC message"},
      {"a zero-length packet", {}, "not an OSC packet (0 bytes)"},
      {"a packet of 3 bytes", {'/', 'a', 0}, "not an OSC packet (3 bytes)"},
      {"a message without type tags", Packet(next.begin(), next.begin() + 20),
       "not an OSC message"},
      {"type tags without a comma", Packet{'/', 'z', 0, 0, 'i', 0, 0, 0, 0, 0, 0, 1},
       "not an OSC message"},
      {"an int promised and not sent", Packet{'/', 'z', 0, 0, ',', 'i', 0, 0},
       "not an OSC message"},
      {"an unknown address", message(prefix + "jump"), "unknown OSC address /zelvaronix/jump"},
      {"an address outside the prefix", message("/other/next"), "unknown OSC address /other/next"},
      {"the prefix alone", message(prefix), "unknown OSC address"},
      {"a deeper address", message(prefix + "next/now"), "unknown OSC address"},
      {"the prefix without its slash", message("/zelvaronixnext"), "unknown OSC address"},
      {"an address with a line break", message(prefix + "next\nOSC: quit"), "unknown OSC address"},
      {"NaN as fps", message(prefix + "fps", {f32(nan)}), wrongTypes},
      {"inf as fps", message(prefix + "fps", {f32(inf)}), wrongTypes},
      {"-inf as fps", message(prefix + "fps", {f32(-inf)}), wrongTypes},
      {"a double NaN as fps", message(prefix + "fps", {f64(std::nan(""))}), wrongTypes},
      {"a double inf after a string", message(prefix + "set", {str("fps"), f64(inf)}), wrongTypes},
      {"a blob", message(prefix + "delay", {bare(LO_BLOB)}), wrongTypes},
      {"nil", message(prefix + "delay", {bare(LO_NIL)}), wrongTypes},
      {"midi", message(prefix + "delay", {bare(LO_MIDI)}), wrongTypes},
      {"a char", message(prefix + "delay", {bare(LO_CHAR)}), wrongTypes},
      {"a time tag", message(prefix + "delay", {bare(LO_TIMETAG)}), wrongTypes},
      {"infinitum", message(prefix + "delay", {bare(LO_INFINITUM)}), wrongTypes},
      {"a word with a blank", message(prefix + "fps", {str("30000 /1001")}), wrongTypes},
      {"a word with a tab", message(prefix + "set", {str("fps\t25")}), wrongTypes},
      {"an empty word", message(prefix + "fps", {str("")}), wrongTypes},
      {"a huge text delay", message(prefix + "fixed-delay", {str("99999999999999999999999")}),
       "not a number"},
      {"a delay beyond int", message(prefix + "fixed-delay", {i64(99999999999)}), "not a number"},
      {"a huge float delay", message(prefix + "fixed-delay", {f32(1e30f)}), "not a number"},
      {"1e300 as a delay", message(prefix + "fixed-delay", {f64(1e300)}), "not a number"},
      {"a surplus argument", message(prefix + "next", {i32(1)}), "wrong number of arguments"},
      {"a value for a command that takes none", message(prefix + "pause", {bare(LO_TRUE)}),
       "wrong number of arguments"},
      {"bundles nested 50 deep", nestedBundles(50), "nested too deep"},
      {"a bundle tag alone", Packet{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, "truncated OSC bundle"},
      {"a bundle cut in its time tag", Packet{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0},
       "truncated OSC bundle"},
      {"an element size past the end", rawBundle({{4096, text(next)}}), "truncated OSC bundle"},
      {"an element size of 2^32-4", rawBundle({{0xfffffffc, text(next)}}), "truncated OSC bundle"},
      {"an element size not a multiple of 4", rawBundle({{5, text(next)}}), "truncated OSC bundle"},
      {"10000 empty elements", rawBundle(std::vector<std::pair<uint32_t, std::string>>(10000)),
       "too many messages"},
      {"10000 tiny elements",
       rawBundle(std::vector<std::pair<uint32_t, std::string>>(
           10000, {8, std::string("/z\0\0,\0\0\0", 8)})),
       "too many messages"},
  };
  for (const auto &c : cases)
    expectOnlyErrors(c.what, c.packet, c.reason);
}

TEST(OscProtocolTest, EveryCutOfAMessageIsAnError) {
  Packet whole = message(prefix + "set", {str("fps"), f64(29.97), str("x")});
  ASSERT_EQ(1u, remote::readOscPacket(whole.data(), whole.size()).size());
  // No cut of an OSC message is one: its type tags tell how much must follow.
  for (size_t size = 0; size < whole.size(); ++size)
    expectOnlyErrors("the first " + std::to_string(size) + " bytes",
                     Packet(whole.begin(), whole.begin() + size), "");
}

TEST(OscProtocolTest, EveryCutOfABundleOffTheFourByteGridIsAnError) {
  // This is 84 bytes: a header of 16, then 4 + 24 for next and 4 + 36 for grid. A cut at 44 falls
  // between the two and leaves a complete, shorter bundle, so cuts on multiples of four are read
  // here without a claim about their result.
  Packet whole = serialisedBundle(
      newBundle({{prefix + "next", {}}, {prefix + "grid", {i32(3), str("rows")}}}));
  for (size_t size = 0; size < whole.size(); ++size) {
    // The copy ends where the cut does, so reading on would leave the allocation instead of
    // finding the rest of the bundle.
    Packet cut(whole.begin(), whole.begin() + size);
    std::vector<remote::OscCommand> results = remote::readOscPacket(cut.data(), cut.size());
    if (size % 4 != 0) {
      // The error stands for the packet as a whole: a cut at 45 still holds all of next, yet must
      // not give it as a command.
      ASSERT_EQ(1u, results.size()) << size;
      EXPECT_FALSE(results[0].ok) << size;
    }
  }
}

// A packet holds at most a few hundred messages: the rest is dropped, once, with one error.
TEST(OscProtocolTest, APacketsMessagesAreCappedWithOneError) {
  auto nextMessages = [](size_t count) {
    return std::vector<Element>(count, Element{prefix + "next", {}});
  };
  // Declared outside the block so that the packet is gone when the results are looked at: a result
  // that pointed into it would not survive.
  std::vector<remote::OscCommand> flood;
  {
    Packet p = serialisedBundle(newBundle(nextMessages(10000)));
    flood = remote::readOscPacket(p.data(), p.size());
  }
  ASSERT_GE(flood.size(), 2u);
  ASSERT_LT(flood.size(), 1000u);
  // The cap is worked out from the flood and not written down: its commands and one error make cap
  // + 1 results.
  size_t cap = flood.size() - 1;
  EXPECT_FALSE(flood.back().ok);
  EXPECT_EQ("too many messages in one OSC packet", flood.back().error);
  for (size_t n = 0; n < cap; ++n)
    ASSERT_TRUE(flood[n].ok) << n << ": " << flood[n].error;

  Packet atCap = serialisedBundle(newBundle(nextMessages(cap)));
  EXPECT_EQ(std::vector<std::string>(cap, "next"), outcomes(atCap));

  // The cap holds for the packet and not for a single bundle. The inner bundle runs over by 5, and
  // the quit after it is dropped as well, without an error of its own.
  lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
  lo_bundle_add_bundle(outer, newBundle(nextMessages(cap + 5)));
  lo_bundle_add_message(outer, (prefix + "quit").c_str(), newMessage({}));
  std::vector<std::string> expected(cap, "next");
  expected.push_back("error: too many messages in one OSC packet");
  EXPECT_EQ(expected, outcomes(serialisedBundle(outer)));
}

TEST(OscProtocolTest, AnswersAreMessagesOfTheirOwn) {
  // The path, the type tags and each argument, as liblo reads the packet back.
  auto read = [](Packet packet) {
    int result = 0;
    lo_message m = lo_message_deserialise(packet.data(), packet.size(), &result);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and this lambda returns
    // a string; hence the check below.
    EXPECT_NE(nullptr, m) << "liblo error " << result;
    if (!m)
      return std::string();
    std::string types = lo_message_get_types(m);
    std::string words = std::string(packet.data()) + " " + types;
    lo_arg **argv = lo_message_get_argv(m);
    // liblo packs arguments on 4 bytes, below lo_arg's alignment: read them as bytes.
    for (size_t n = 0; n < types.size(); ++n) {
      const char *bytes = reinterpret_cast<const char *>(argv[n]);
      // Copied for strings too, where it goes unused: with its padding an OSC string takes at
      // least four bytes, so the copy stays inside the argument.
      int32_t number = 0;
      std::memcpy(&number, bytes, sizeof number);
      words += " " + (types[n] == LO_INT32 ? std::to_string(number) : std::string(bytes));
    }
    lo_message_free(m);
    return words;
  };
  EXPECT_EQ("/zelvaronix/value ss fps 30000/1001",
            read(remote::oscValuePacket("fps", "30000/1001")));
  EXPECT_EQ("/zelvaronix/display is 12 pics/a b.jpg",
            read(remote::oscDisplayPacket(12, "pics/a b.jpg")));
}

} // namespace
