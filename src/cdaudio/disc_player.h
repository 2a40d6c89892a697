// An audio CD read digitally and played through the sound card: the CD operations' rules over
// a drive or disc image read with libcdio-paranoia (disc_reader.h), 44.1 kHz 16-bit stereo
// through SDL's audio output. The drive is opened, read and listened to on a thread of the
// player's own, a few seconds ahead of what is heard, so that neither a drive spinning up nor
// a damaged sector holds up the show; the operations are handed to that thread in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cdaudio {

enum class DiscCommand { play, togglePause, stop, nextTrack, prevTrack, playFrom };

// Where the samples are heard. pull fills frames stereo frames of 44.1 kHz 16-bit samples.
class SoundOutput {
public:
  using Pull = std::function<void(int16_t *samples, int frames)>;
  virtual ~SoundOutput() = default;
  // Starts asking pull for samples, from a thread of the output's own; false with *why. Once
  // started, further starts do nothing.
  virtual bool start(Pull pull, std::string *why) = 0;
  virtual void stop() = 0;
};

// SDL's audio output (SDL_AUDIODRIVER picks the driver), started the first time it is needed.
std::unique_ptr<SoundOutput> sdlSoundOutput();

// What the player is doing, for its tests and its benchmark.
struct DiscPlayerView {
  int status = -1;      // as SDL's CD status: -1 no drive, 0 no disc, 1..3 stopped ..paused
  int track = 0;        // the current track, from 0
  int32_t heard = -1;   // the sector heard last, -1 none since play began
  int buffered = 0;     // sectors read ahead of what is heard
  bool readAll = true;  // nothing more to read for the play going on
  bool running = false; // the player's thread has begun and not yet ended
};

class DiscPlayer {
public:
  // source: a drive or a disc image; empty for the first drive libcdio finds.
  explicit DiscPlayer(std::string source, std::unique_ptr<SoundOutput> output = sdlSoundOutput());
  ~DiscPlayer();
  DiscPlayer(const DiscPlayer &) = delete;
  DiscPlayer &operator=(const DiscPlayer &) = delete;

  // Hands an operation to the player's thread and returns at once (track: for playFrom).
  void send(DiscCommand command, int track = 0);
  // The same, waiting for the operation's result.
  int perform(DiscCommand command, int track = 0);
  // Stops play, closes the drive and the sound output, and ends the thread. A drive that does
  // not let go within a few seconds is left to the end of the process, with a message.
  void close();
  DiscPlayerView view() const;

  struct Core;

private:
  std::shared_ptr<Core> core_;
};

} // namespace cdaudio
