#include "showlog/show_log_reader.h"

#include "platform/name_bytes.h"
#include "showlog/expat_position.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace showlog {

namespace {

// The show writes file names byte for byte and declares no encoding, so a name from a
// Latin-1 file system makes the log invalid UTF-8, and a control character in a name makes
// it invalid XML. Reading each such byte as its own private-use character lets expat accept
// the log and gives back the exact bytes, while character references keep their meaning.
const char *const rawEncodingName = "x-zelvaronix-bytes";
using platform::appendUtf8;
using platform::nameByteBase;
using platform::travelsAsPrivateUse;

int XMLCALL rawEncodingHandler(void *, const XML_Char *name, XML_Encoding *info) {
  if (std::strcmp(name, rawEncodingName) != 0)
    return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b)
    info->map[b] = travelsAsPrivateUse(b) ? nameByteBase + b : b;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Each private-use character U+F700 + byte, for a byte that travels so, becomes the byte.
std::string decodePrivateUse(const std::string &text) {
  std::string out;
  // A name can be hundreds of MB long; growing to it by doubling would cost twice that.
  out.reserve(text.size());
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text.c_str()); *p; ++p) {
    if (p[0] == 0xEF && p[1] >= 0x9C && p[1] <= 0x9F && p[2] >= 0x80 && p[2] <= 0xBF) {
      unsigned code = 0xF000 | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (code > nameByteBase && code <= nameByteBase + 0xFF &&
          travelsAsPrivateUse(code - nameByteBase)) {
        out += static_cast<char>(code - nameByteBase);
        p += 2;
        continue;
      }
    }
    out += static_cast<char>(*p);
  }
  return out;
}

// Expat hands back UTF-8. The private-use characters of the reading encoding give the log's
// own bytes; among these, the same characters are what the show writes for a byte of a name
// that XML cannot carry, and give that byte.
std::string rawBytes(const char *text) { return decodePrivateUse(decodePrivateUse(text)); }

enum class Parsed { number, notANumber, outOfRange };

Parsed parseInteger(const char *text, long long &value) {
  const char *p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  if (!*p)
    return Parsed::notANumber;
  unsigned long long magnitude = 0;
  bool tooLarge = false;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9')
      return Parsed::notANumber;
    if (!tooLarge)
      magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    tooLarge = tooLarge || magnitude > static_cast<unsigned long long>(maxLogValue);
  }
  if (tooLarge)
    return Parsed::outOfRange;
  value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return Parsed::number;
}

long long powerOfTen(int places) {
  long long unit = 1;
  for (int i = 0; i < places; ++i)
    unit *= 10;
  return unit;
}

// A number with an optional sign and decimal point, as value * 10^places. decimals tells how
// many digits follow the point, counted up to places + 1: those beyond places are not kept.
Parsed parseDecimal(const char *text, int places, long long &scaled, int &decimals) {
  const char *p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  const char *digits = p;
  unsigned long long whole = 0;
  bool tooLarge = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (!tooLarge)
      whole = whole * 10 + static_cast<unsigned>(*p - '0');
    tooLarge = tooLarge || whole > static_cast<unsigned long long>(maxLogValue);
  }
  if (p == digits)
    return Parsed::notANumber;
  long long fraction = 0;
  decimals = 0;
  if (*p == '.') {
    const char *point = p++;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (decimals < places)
        fraction = fraction * 10 + (*p - '0');
      if (decimals <= places)
        ++decimals;
    }
    if (p == point + 1)
      return Parsed::notANumber;
  }
  if (*p)
    return Parsed::notANumber;
  if (tooLarge)
    return Parsed::outOfRange;
  fraction *= powerOfTen(places - std::min(decimals, places));
  scaled = static_cast<long long>(whole) * powerOfTen(places) + fraction;
  if (negative)
    scaled = -scaled;
  return Parsed::number;
}

const char *attribute(const XML_Char **atts, const char *name) {
  for (const XML_Char **a = atts; *a; a += 2)
    if (std::strcmp(a[0], name) == 0)
      return a[1];
  return nullptr;
}

// Decodes the entities the show writes, for the one attribute value read outside expat.
std::string unescapeXml(const std::string &text) {
  static const struct {
    const char *name;
    char c;
  } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    bool done = false;
    if (text.compare(i + 1, 1, "#") == 0) {
      bool hex = text.compare(i + 2, 1, "x") == 0;
      size_t digits = i + (hex ? 3 : 2);
      size_t end = text.find(';', digits);
      char *stop = nullptr;
      unsigned long code = 0;
      if (end != std::string::npos && end > digits) {
        std::string number = text.substr(digits, end - digits);
        code = std::strtoul(number.c_str(), &stop, hex ? 16 : 10);
        if (*stop == '\0' && code > 0 && code <= 0x10FFFF) {
          appendUtf8(out, code);
          i = end;
          continue;
        }
      }
    }
    for (const auto &n : named) {
      size_t len = std::strlen(n.name);
      if (text.compare(i + 1, len, n.name) == 0) {
        out += n.c;
        i += len;
        done = true;
        break;
      }
    }
    if (!done)
      out += '&';
  }
  return out;
}

// A show log's elements nest 3 deep (zvs, imgseq, img); expat keeps a record of every open
// element, so a file of millions of nested elements would cost gigabytes before it is refused.
constexpr int deepestNesting = 100;

// The bytes read from a file for each call of expat, while its tokens end: expat 2.5 tokenises
// an unfinished token again from its start at each call, so a token that spans many calls
// takes time in the square of its length. While no token ends, each call reads twice as much,
// which makes that linear; the most is what expat's buffer, of int size, can still grow to.
constexpr size_t readChunk = 65536;
constexpr size_t largestReadChunk = size_t(1) << 30;

// How far before and after the stop a picture left on screen is looked for: the name of one
// that was on screen is shorter than that.
constexpr size_t pendingReach = 16384;

class Reader {
public:
  Reader(const std::string &name, ShowLog &log, const DisplaySink &sink)
      : name_(name), log_(log), sink_(sink) {
    log_ = ShowLog();
    parser_ = XML_ParserCreate(rawEncodingName);
    XML_SetUnknownEncodingHandler(parser_, rawEncodingHandler, nullptr);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, startElement, endElement);
    // Whatever else expat reports, text and comments among it, shows that a token ended.
    XML_SetDefaultHandlerExpand(parser_, [](void *self, const XML_Char *, int) {
      static_cast<Reader *>(self)->tokenEnded_ = true;
    });
  }
  ~Reader() { XML_ParserFree(parser_); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // Reads the whole input held in memory. expat takes at most an int's worth a call.
  void feedAll(const char *data, size_t len) {
    skipByteOrderMark(&data, &len);
    text_ = data;
    textLength_ = len;
    for (bool more = true; more;) {
      size_t part = std::min(len, largestReadChunk);
      bool final = part == len;
      more = parsed(XML_Parse(parser_, data, static_cast<int>(part), final), final) && !final;
      data += part;
      len -= part;
    }
  }

  // Reads the rest of file into expat's own buffer, which spares a copy of each chunk. false
  // when the file could not be read (the reader has failed then).
  bool feedFrom(FILE *file) {
    file_ = file;
    size_t chunk = readChunk;
    for (bool more = true; more;) {
      char *buffer = static_cast<char *>(XML_GetBuffer(parser_, static_cast<int>(chunk)));
      if (!buffer) {
        fail(name_ + ": cannot read: " + XML_ErrorString(XML_GetErrorCode(parser_)));
        return false;
      }
      size_t got = std::fread(buffer, 1, chunk, file);
      // Peeking one byte tells whether this chunk is the last without an extra empty call.
      int next = !std::ferror(file) && got == chunk ? std::fgetc(file) : EOF;
      if (std::ferror(file)) {
        fail(name_ + ": cannot read: " + std::strerror(errno));
        return false;
      }
      bool final = next == EOF;
      if (!final)
        std::ungetc(next, file);
      const char *data = buffer;
      size_t len = got;
      skipByteOrderMark(&data, &len);
      if (data != buffer) {
        skipped_ = data - buffer;
        std::memmove(buffer, data, len);
      }
      keepTail(buffer, len);
      tokenEnded_ = false;
      more = parsed(XML_ParseBuffer(parser_, static_cast<int>(len), final), final) && !final;
      chunk = tokenEnded_ ? readChunk : std::min(2 * chunk, largestReadChunk);
    }
    return true;
  }

  bool failed() const { return failed_; }
  const std::string &error() const { return error_; }
  bool stopped() const { return stopped_; }

  void finish() {
    if (!stopped_ && !failed_)
      log_.finished = rootClosed_;
  }

  void fail(const std::string &message) {
    if (failed_)
      return;
    failed_ = true;
    error_ = message;
  }

private:
  void skipByteOrderMark(const char **data, size_t *len) {
    if (!first_)
      return;
    first_ = false;
    if (*len >= 3 && std::memcmp(*data, "\xEF\xBB\xBF", 3) == 0) {
      *data += 3;
      *len -= 3;
    }
  }

  // What a call of expat came to: false once reading has ended, with or without an error.
  bool parsed(XML_Status status, bool final) {
    if (status == XML_STATUS_OK)
      return !final;
    if (failed_)
      return false;
    long line = static_cast<long>(xmlLine(parser_));
    const char *reason = XML_ErrorString(XML_GetErrorCode(parser_));
    if (!rootStarted_) {
      fail(name_ + ": not a show log (line " + std::to_string(line) + ": " + reason + ")");
      return false;
    }
    stopped_ = true;
    // Whatever follows a closed root, such as zero bytes left by the file system, does not
    // take anything away from the log.
    if (rootClosed_) {
      log_.finished = true;
      return false;
    }
    log_.finished = false;
    log_.stopLine = line;
    log_.stopReason = reason;
    findPending(xmlByteIndex(parser_));
    return false;
  }

  static void XMLCALL startElement(void *self, const XML_Char *name, const XML_Char **atts) {
    static_cast<Reader *>(self)->onStart(name, atts);
  }
  static void XMLCALL endElement(void *self, const XML_Char *) {
    Reader *reader = static_cast<Reader *>(self);
    reader->tokenEnded_ = true;
    if (--reader->depth_ == 0)
      reader->rootClosed_ = true;
  }

  void onStart(const char *name, const XML_Char **atts) {
    tokenEnded_ = true;
    if (depth_ == deepestNesting) {
      stop(where() + ": elements nested more than " + std::to_string(deepestNesting) +
           " deep: not a show log, whose elements nest 3 deep");
      return;
    }
    if (depth_++ == 0) {
      if (std::strcmp(name, "zvs") != 0)
        stop(name_ + ": not a show log (its root element is <" + rawBytes(name) + ">, not <zvs>)");
      rootStarted_ = true;
      return;
    }
    if (std::strcmp(name, "app") == 0) {
      if (const char *v = attribute(atts, "name"))
        log_.appName = rawBytes(v);
      if (const char *v = attribute(atts, "version"))
        log_.version = rawBytes(v);
    } else if (std::strcmp(name, "imgseq") == 0) {
      if (const char *v = attribute(atts, "basedir")) {
        log_.hasBasedir = true;
        log_.basedir = rawBytes(v);
      }
    } else if (std::strcmp(name, "link") == 0) {
      readLink(name, atts);
    } else if (std::strcmp(name, "start") == 0) {
      readMark(name, atts, log_.start);
    } else if (std::strcmp(name, "end") == 0) {
      readMark(name, atts, log_.end);
    } else if (std::strcmp(name, "init") == 0) {
      if (readRecord(name, atts, log_.init))
        log_.hasInit = true;
    } else if (std::strcmp(name, "img") == 0) {
      const char *file = attribute(atts, "file");
      if (!file) {
        stop(where() + ": <img> has no attribute \"file\"");
        return;
      }
      Record record;
      record.file = rawBytes(file);
      if (readRecord(name, atts, record)) {
        ++log_.displayCount;
        if (sink_)
          sink_(record);
        else
          log_.displays.push_back(std::move(record));
      }
    }
  }

  std::string where() const { return name_ + ":" + std::to_string(xmlLine(parser_)); }

  // The attribute's value; null, with the reading stopped, when the element has none.
  const char *required(const char *element, const XML_Char **atts, const char *attr) {
    const char *text = attribute(atts, attr);
    if (!text)
      stop(where() + ": <" + element + "> has no attribute \"" + attr + "\"");
    return text;
  }

  void badValue(const char *element, const char *attr, const char *text, const std::string &what,
                const std::string &why = "") {
    stop(where() + ": attribute \"" + attr + "\" of <" + element + "> is " + what + ": \"" +
         rawBytes(text) + "\"" + (why.empty() ? "" : " (" + why + ")"));
  }

  void outOfRange(const char *element, const char *attr, const char *text) {
    badValue(element, attr, text, "out of range",
             "a show log's figures lie within \u00b1" + std::to_string(maxLogValue));
  }

  bool number(const char *element, const XML_Char **atts, const char *attr, long long &value) {
    const char *text = required(element, atts, attr);
    if (!text)
      return false;
    Parsed parsed = parseInteger(text, value);
    if (parsed == Parsed::notANumber) {
      badValue(element, attr, text, "not a number");
      return false;
    }
    if (parsed == Parsed::outOfRange) {
      outOfRange(element, attr, text);
      return false;
    }
    return true;
  }

  // A number above 0 with at most places decimals, such as a tempo; rule tells what the value
  // must be when it is a number but not one of these.
  bool positive(const char *element, const char *attr, const char *text, int places,
                const char *what, const char *rule, double &value) {
    long long scaled = 0;
    int decimals = 0;
    Parsed parsed = parseDecimal(text, places, scaled, decimals);
    if (parsed == Parsed::notANumber) {
      badValue(element, attr, text, "not a number");
      return false;
    }
    if (parsed == Parsed::outOfRange) {
      outOfRange(element, attr, text);
      return false;
    }
    if (scaled <= 0 || decimals > places) {
      badValue(element, attr, text, std::string("not ") + what, rule);
      return false;
    }
    value = static_cast<double>(scaled) / static_cast<double>(powerOfTen(places));
    return true;
  }

  bool tempo(const char *element, const char *text, double &value) {
    return positive(element, "tempo", text, 2, "a tempo",
                    "a tempo is a number of BPM above 0 with at most 2 decimals", value);
  }

  // The beats as the show writes them, a whole number or a reduced fraction, so that the text
  // the report quotes is the one the show was given.
  bool beats(const char *element, const XML_Char **atts, std::string &value) {
    const char *text = required(element, atts, "beats");
    if (!text)
      return false;
    std::string all = text;
    size_t slash = all.find('/');
    bool fraction = slash != std::string::npos;
    long long n = 0, d = 1;
    // Digits only and no leading zero: a sign or a second slash is no number of beats.
    auto part = [](const std::string &digits, long long &v) {
      if (digits.empty() || digits[0] < '1' || digits[0] > '9')
        return Parsed::notANumber;
      return parseInteger(digits.c_str(), v);
    };
    Parsed pn = part(all.substr(0, slash), n);
    Parsed pd = fraction ? part(all.substr(slash + 1), d) : Parsed::number;
    if (pn == Parsed::outOfRange || pd == Parsed::outOfRange) {
      outOfRange(element, "beats", text);
      return false;
    }
    if (pn != Parsed::number || pd != Parsed::number || (fraction && d < 2) ||
        std::gcd(n, d) != 1) {
      badValue(element, "beats", text, "not a number of beats",
               "beats are a whole number above 0 or a reduced fraction, such as 2 or 3/2");
      return false;
    }
    value = all;
    return true;
  }

  void readLink(const char *element, const XML_Char **atts) {
    BeatSync sync;
    if (!beats(element, atts, sync.beats))
      return;
    const char *quantum = required(element, atts, "quantum");
    if (!quantum ||
        !positive(element, "quantum", quantum, 3, "a quantum",
                  "a quantum is a number of beats above 0 with at most 3 decimals", sync.quantum))
      return;
    if (!number(element, atts, "offset_ms", sync.offsetMs))
      return;
    const char *start = required(element, atts, "tempo");
    if (!start || !tempo(element, start, sync.tempo))
      return;
    sync.present = true;
    log_.link = sync;
  }

  bool readRecord(const char *element, const XML_Char **atts, Record &record) {
    record.line = static_cast<long>(xmlLine(parser_));
    // Only a show that follows a beat session writes a tempo, and not into its final record.
    const char *bpm = attribute(atts, "tempo");
    return number(element, atts, "showtime", record.showtime) &&
           number(element, atts, "showtime_planned", record.planned) &&
           number(element, atts, "showtime_planned2", record.planned2) &&
           number(element, atts, "sleep", record.sleep) &&
           number(element, atts, "paused", record.paused) &&
           number(element, atts, "nextPic", record.nextPic) &&
           (!bpm || tempo(element, bpm, record.tempo));
  }

  void readMark(const char *element, const XML_Char **atts, TimeMark &mark) {
    if (const char *t = attribute(atts, "time"))
      mark.text = rawBytes(t);
    if (number(element, atts, "sec", mark.sec) && number(element, atts, "ms", mark.ms))
      mark.present = true;
  }

  void stop(const std::string &message) {
    fail(message);
    XML_StopParser(parser_, XML_FALSE);
  }

  // The last bytes fed, for a stream whose bytes around the stop cannot be read again.
  void keepTail(const char *data, size_t len) {
    if (len >= pendingReach) {
      tail_.assign(data + len - pendingReach, pendingReach);
    } else {
      tail_.append(data, len);
      if (tail_.size() > pendingReach)
        tail_.erase(0, tail_.size() - pendingReach);
    }
    fed_ += static_cast<long long>(len);
  }

  // The bytes from up to pendingReach before the offset in the input to as many after it,
  // and the offset of the first of them: from the text or the file the input is, so that they
  // do not depend on how it was fed; else from the tail.
  std::string around(long long offset, long long *start) {
    long long from = std::max(0LL, offset - static_cast<long long>(pendingReach));
    size_t length = static_cast<size_t>(offset - from) + pendingReach;
    if (text_) {
      *start = from;
      size_t first = static_cast<size_t>(std::min<long long>(from, textLength_));
      return std::string(text_ + first, std::min(length, textLength_ - first));
    }
    std::string bytes(length, '\0');
    if (file_ && fseeko(file_, static_cast<off_t>(skipped_ + from), SEEK_SET) == 0) {
      bytes.resize(std::fread(&bytes[0], 1, length, file_));
      *start = from;
      return bytes;
    }
    *start = fed_ - static_cast<long long>(tail_.size());
    return tail_;
  }

  // The show opens a picture's element when it displays the picture and completes it at
  // the next display, so a log that stops inside an <img file="..." start tag, at its end or
  // where zero bytes follow, names the picture that was on screen when the show stopped.
  void findPending(long long errorOffset) {
    long long start = 0;
    std::string text = around(errorOffset, &start);
    if (errorOffset < start || errorOffset - start > static_cast<long long>(text.size()))
      return;
    size_t at = static_cast<size_t>(errorOffset - start);
    // A file system can leave zero bytes after the last write of a killed program.
    size_t zero = text.find('\0', at);
    if (zero != std::string::npos)
      text.erase(zero);
    size_t open = text.rfind('<', at);
    if (open == std::string::npos || text.find('>', open) != std::string::npos)
      return;
    std::string token = text.substr(open);
    if (token.compare(0, 5, "<img ") != 0 && token.compare(0, 5, "<img\n") != 0)
      return;
    size_t value = token.find(" file=\"");
    if (value == std::string::npos)
      return;
    value += 7;
    size_t close = token.find('"', value);
    if (close == std::string::npos)
      return;
    log_.hasPending = true;
    log_.pendingFile = decodePrivateUse(unescapeXml(token.substr(value, close - value)));
  }

  std::string name_;
  ShowLog &log_;
  DisplaySink sink_;
  XML_Parser parser_;
  int depth_ = 0;
  bool first_ = true;
  bool rootStarted_ = false;
  bool rootClosed_ = false;
  bool failed_ = false;
  bool stopped_ = false;
  bool tokenEnded_ = false;
  std::string error_;
  std::string tail_;
  long long fed_ = 0;
  // The input, to read the bytes around a stop from: a text in memory, or a file whose first
  // skipped bytes (a byte order mark) were not fed.
  const char *text_ = nullptr;
  size_t textLength_ = 0;
  FILE *file_ = nullptr;
  long long skipped_ = 0;
};

} // namespace

bool readShowLog(const std::string &path, ShowLog &log, std::string &error,
                 const DisplaySink &sink) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  Reader reader(path, log, sink);
  reader.feedFrom(file);
  std::fclose(file);
  reader.finish();
  if (reader.failed()) {
    error = reader.error();
    return false;
  }
  return true;
}

DisplayPass displaysOf(const ShowLog &log) {
  return [&log](const DisplaySink &sink, std::string &) {
    for (const Record &r : log.displays)
      sink(r);
    return true;
  };
}

DisplayPass displaysInFile(const std::string &path) {
  return [path](const DisplaySink &sink, std::string &error) {
    ShowLog scratch;
    return readShowLog(path, scratch, error, sink);
  };
}

bool parseShowLog(const std::string &text, const std::string &name, ShowLog &log,
                  std::string &error) {
  Reader reader(name, log, nullptr);
  reader.feedAll(text.data(), text.size());
  reader.finish();
  if (reader.failed()) {
    error = reader.error();
    return false;
  }
  return true;
}

} // namespace showlog
