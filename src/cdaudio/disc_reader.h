// A disc read digitally: a drive or a disc image (.cue/.bin, .toc, .nrg) opened with libcdio,
// its table of contents, and its audio read sector by sector through libcdio-paranoia, which
// reads again and compares where a drive gives uneven or damaged data. Blocking: a drive may
// take seconds to spin up, so it is used off the show's thread.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;

namespace cdaudio {

// A sector holds 1/75 s of CD audio: 588 stereo frames of 16-bit samples.
constexpr int sectorFrames = 588;
constexpr int sectorSamples = 2 * sectorFrames;

struct DiscTrack {
  int32_t start = 0;  // first sector
  int32_t frames = 0; // sectors up to the next track (or the end of the disc)
  bool audio = true;
};

struct DiscContents {
  std::vector<DiscTrack> tracks;
  // The track holding sector, or -1.
  int trackAt(int32_t sector) const;
  // The first audio track from track on, or -1.
  int audioTrackFrom(int track) const;
  // The sector after the last track.
  int32_t end() const { return tracks.empty() ? 0 : tracks.back().start + tracks.back().frames; }
  bool operator==(const DiscContents &other) const;
};

// A multisession disc (an enhanced CD's data after its audio) holds no audio in the gap before
// the session starting at sessionStart: the audio track before it ends where the gap begins.
void endAudioBeforeSession(DiscContents *contents, int32_t sessionStart);

// The hardware drives libcdio finds, first the one it would take by default.
std::vector<std::string> findDrives();

class DiscReader {
public:
  DiscReader();
  ~DiscReader();
  DiscReader(const DiscReader &) = delete;
  DiscReader &operator=(const DiscReader &) = delete;

  // Opens a drive or a disc image and reads its contents; false with *why when source is
  // neither. A drive without a disc opens, with no tracks.
  bool open(const std::string &source, std::string *why);
  void close();
  bool isOpen() const;
  const std::string &source() const { return source_; }

  // What the last open or look found; no tracks: no disc.
  const DiscContents &contents() const { return contents_; }
  bool hasDisc() const { return !contents_.tracks.empty(); }
  // What libcdio said when the open found no disc, if anything.
  const std::string &whyNoDisc() const { return noDisc_; }
  // Opens the source afresh and reads its contents into *now: false when no disc is there (the
  // tray is empty, the image is gone). Leaves what is open as it is.
  bool look(DiscContents *now) const;
  // Reads the contents afresh into contents(), for a disc put in since.
  void reread();
  // Whether another disc may be in since the last open or reread: the drive says its medium
  // changed, or the image file is another one now.
  bool changed() const;

  // Reading goes on from sector; false with *why when the disc's audio cannot be read at all.
  bool seek(int32_t sector, std::string *why);
  // The next sector's samples, interleaved left and right in the machine's byte order; they
  // stay valid until the next read. *damaged when the drive could not give it cleanly: the
  // samples are then silence.
  const int16_t *read(bool *damaged);

private:
  // Takes cdio, opened from source_, as the drive read from now on.
  void adopt(CdIo_t *cdio);

  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string source_;
  platform::FileIdentity identity_;
  DiscContents contents_;
  std::string noDisc_;
};

} // namespace cdaudio
