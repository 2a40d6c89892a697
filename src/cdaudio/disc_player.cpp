#include "cdaudio/disc_player.h"

#include "cdaudio/cd_rules.h"
#include "cdaudio/disc_reader.h"
#include "cdaudio/sector_ring.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace cdaudio {

namespace {

// Four seconds read ahead ride out a drive's hiccups and a sector read again and again.
constexpr size_t readAheadSectors = 4 * 75;
// Sectors read between two looks at the operations waiting.
constexpr int sectorsAtATime = 8;
// How long the end of the show waits for a drive to let go.
constexpr auto closeWait = std::chrono::seconds(3);

// SDL's audio is started on the show's thread, where SDL is started, and only opened and closed
// on the player's; it is never quit here but by the show's SDL_Quit at exit, so that a player
// the show could not wait for does not race it.
class SdlSoundOutput : public SoundOutput {
public:
  SdlSoundOutput() {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
      failure_ = SDL_GetError();
  }

  bool start(Pull pull, std::string *why) override {
    if (started_)
      return true;
    if (!failure_.empty()) {
      *why = failure_;
      return false;
    }
    pull_ = std::move(pull);
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 2048;
    wanted.callback = callback;
    wanted.userdata = this;
    // Without an obtained format SDL converts to whatever the sound card takes.
    if (SDL_OpenAudio(&wanted, nullptr) < 0) {
      *why = SDL_GetError();
      return false;
    }
    started_ = true;
    SDL_PauseAudio(0);
    return true;
  }

  void stop() override {
    if (started_)
      SDL_CloseAudio();
    started_ = false;
  }

private:
  static void callback(void *self, Uint8 *stream, int bytes) {
    static_cast<SdlSoundOutput *>(self)->pull_(reinterpret_cast<int16_t *>(stream), bytes / 4);
  }

  Pull pull_;
  bool started_ = false;
  std::string failure_;
};

} // namespace

std::unique_ptr<SoundOutput> sdlSoundOutput() { return std::make_unique<SdlSoundOutput>(); }

struct DiscPlayer::Core : std::enable_shared_from_this<DiscPlayer::Core> {
  struct Job {
    DiscCommand command;
    int track;
    std::shared_ptr<std::promise<int>> result;
    bool close;
  };

  Core(std::string source, std::unique_ptr<SoundOutput> out)
      : wanted(std::move(source)), output(std::move(out)) {}

  // What the show asked for and how the sound output is reached.
  const std::string wanted;
  std::unique_ptr<SoundOutput> output;

  // The player's thread alone.
  DiscReader reader;
  std::string chosen;
  int32_t readAt = 0;
  int damagedInARow = 0;
  bool damageTold = false;

  // Shared with the sound output's thread, and with view().
  mutable std::mutex playMutex;
  SectorRing ring{readAheadSectors};
  DiscContents contents;
  bool driveOpen = false;
  bool playing = false;
  bool paused = false;
  bool readDone = true;
  int startTrack = 0;
  int32_t heard = -1;

  // Shared with the show's thread.
  std::mutex queueMutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool started = false;
  bool closing = false;
  std::thread thread;
  // Operations wait: the reading lets them go first.
  std::atomic<bool> jobsWaiting{false};
  // The show ended without waiting for the thread, which then neither calls SDL nor prints.
  std::atomic<bool> abandoned{false};
  std::atomic<bool> running{false};
  std::promise<void> finished;

  // The drive as the rules ask for it: the player's thread alone calls these.
  bool isOpen() const { return reader.isOpen(); }

  int numDrives(std::string *why) {
    if (!wanted.empty()) {
      chosen = wanted;
      return 1;
    }
    std::vector<std::string> drives = findDrives();
    if (drives.empty()) {
      *why = "no CD drive found";
      return 0;
    }
    chosen = drives.front();
    return static_cast<int>(drives.size());
  }

  bool open(std::string *why) {
    if (!reader.open(chosen, why))
      return false;
    publishContents(true);
    if (!reader.hasDisc()) {
      const std::string &reason = reader.whyNoDisc();
      std::fprintf(stderr, "No disc in %s%s\n", name().c_str(),
                   reason.empty() ? "" : (" (" + reason + ")").c_str());
    }
    return true;
  }

  std::string name() const { return reader.source(); }

  int status() {
    if (!reader.isOpen())
      return CD_ERROR;
    // A disc put in, or another in the place of the last (an empty tray is looked at again
    // every time): what was read ahead of the last one is not heard.
    if (!reader.hasDisc() || reader.changed()) {
      {
        std::lock_guard<std::mutex> lock(playMutex);
        endPlay();
      }
      reader.reread();
      publishContents(true);
      if (!reader.hasDisc())
        return CD_TRAYEMPTY;
      printContents();
    }
    std::lock_guard<std::mutex> lock(playMutex);
    return playStatus();
  }

  // In one piece, so that no line the show prints meanwhile comes between.
  void printContents() {
    std::fputs(cdrules::contentsListing(*this).c_str(), stdout);
    std::fflush(stdout);
  }

  int numTracks() const { return static_cast<int>(reader.contents().tracks.size()); }
  int currentTrack() const {
    std::lock_guard<std::mutex> lock(playMutex);
    return trackNow();
  }
  Uint32 trackFrames(int track) const {
    return static_cast<Uint32>(reader.contents().tracks[track].frames);
  }

  int playToEnd(int track) {
    const DiscContents &disc = reader.contents();
    int first = disc.audioTrackFrom(track);
    if (first < 0) {
      // Past the last audio track (an enhanced CD's data track follows it) nothing plays, as
      // past the last track.
      if (disc.audioTrackFrom(0) < 0)
        std::fprintf(stderr, "The disc in %s holds no audio track to play\n", name().c_str());
      return -1;
    }
    std::string why;
    if (!output->start([this](int16_t *samples, int frames) { pull(samples, frames); }, &why)) {
      std::fprintf(stderr, "Couldn't play the disc in %s: no sound output (%s)\n", name().c_str(),
                   why.c_str());
      return -1;
    }
    if (!reader.seek(disc.tracks[first].start, &why)) {
      std::fprintf(stderr, "Couldn't play the disc: %s\n", why.c_str());
      return -1;
    }
    readAt = disc.tracks[first].start;
    damagedInARow = 0;
    damageTold = false;
    std::lock_guard<std::mutex> lock(playMutex);
    ring.clear();
    playing = true;
    paused = false;
    readDone = false;
    startTrack = first;
    heard = -1;
    return 0;
  }

  int pause() {
    std::lock_guard<std::mutex> lock(playMutex);
    paused = true;
    return 0;
  }
  int resume() {
    std::lock_guard<std::mutex> lock(playMutex);
    if (playing)
      paused = false;
    return 0;
  }
  int stop() {
    std::lock_guard<std::mutex> lock(playMutex);
    endPlay();
    return 0;
  }
  void close() {
    if (!abandoned)
      output->stop();
    reader.close();
    publishContents(false);
  }

  // Under playMutex.
  int playStatus() const { return playing ? (paused ? CD_PAUSED : CD_PLAYING) : CD_STOPPED; }
  int trackNow() const {
    int track = heard >= 0 ? contents.trackAt(heard) : -1;
    return track >= 0 ? track : startTrack;
  }
  void endPlay() {
    playing = false;
    paused = false;
    readDone = true;
    ring.clear();
  }

  void publishContents(bool isOpenNow) {
    std::lock_guard<std::mutex> lock(playMutex);
    contents = reader.contents();
    driveOpen = isOpenNow;
  }

  // The sound output's thread: what is heard next.
  void pull(int16_t *samples, int frames) {
    size_t asked = frames > 0 ? static_cast<size_t>(frames) : 0;
    size_t done = 0;
    {
      std::lock_guard<std::mutex> lock(playMutex);
      if (playing && !paused) {
        done = ring.take(samples, asked, &heard);
        if (ring.empty() && readDone)
          endPlay();
      }
    }
    std::memset(samples + 2 * done, 0, (asked - done) * 2 * sizeof(int16_t));
  }

  bool wantsSectors() {
    std::lock_guard<std::mutex> lock(playMutex);
    return playing && !readDone && !ring.full();
  }

  // Reads a few sectors on from readAt, over data tracks, into the ring.
  void readSome() {
    const DiscContents &disc = reader.contents();
    for (int i = 0; i < sectorsAtATime && !jobsWaiting && !abandoned && wantsSectors(); ++i) {
      int track = disc.trackAt(readAt);
      if (track >= 0 && !disc.tracks[track].audio) {
        int next = disc.audioTrackFrom(track + 1);
        std::string why;
        if (next >= 0 && reader.seek(disc.tracks[next].start, &why)) {
          readAt = disc.tracks[next].start;
          continue;
        }
        track = -1;
      }
      if (track < 0) {
        std::lock_guard<std::mutex> lock(playMutex);
        readDone = true;
        if (ring.empty())
          endPlay();
        return;
      }
      bool damaged = false;
      const int16_t *samples = reader.read(&damaged);
      if (damaged && !stillTheDisc(track))
        return;
      if (!damaged)
        damagedInARow = 0;
      std::lock_guard<std::mutex> lock(playMutex);
      ring.push(readAt, samples);
      ++readAt;
    }
  }

  // A sector that could not be read: a damaged spot, or the disc is gone. Looked at once when
  // the damage begins and once a second while it lasts.
  bool stillTheDisc(int track) {
    if (damagedInARow++ % 75 != 0)
      return true;
    DiscContents now;
    if (!reader.look(&now) || !(now == reader.contents())) {
      std::fprintf(stderr, "The disc in %s was taken out while playing\n", name().c_str());
      reader.reread();
      publishContents(true);
      // Another disc in its place.
      if (reader.hasDisc())
        printContents();
      std::lock_guard<std::mutex> lock(playMutex);
      endPlay();
      return false;
    }
    if (!damageTold) {
      damageTold = true;
      int seconds = (readAt - reader.contents().tracks[track].start) / 75;
      std::fprintf(stderr,
                   "Couldn't read the disc in %s in track %d at %d:%02d: what cannot be read "
                   "is played as silence\n",
                   name().c_str(), track, seconds / 60, seconds % 60);
    }
    return true;
  }

  int carryOut(const Job &job) {
    switch (job.command) {
    case DiscCommand::play:
      return cdrules::play(*this);
    case DiscCommand::togglePause:
      return cdrules::togglePause(*this);
    case DiscCommand::stop:
      return cdrules::stop(*this);
    case DiscCommand::nextTrack:
      return cdrules::nextTrack(*this);
    case DiscCommand::prevTrack:
      return cdrules::prevTrack(*this);
    case DiscCommand::playFrom:
      return cdrules::playFrom(*this, job.track);
    }
    return -1;
  }

  // The show's thread: false once the player is closed.
  bool post(Job job) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (closing)
      return false;
    if (!started) {
      started = true;
      // The thread holds the parts it uses, should the show end without waiting for it.
      std::shared_ptr<Core> self = shared_from_this();
      running = true;
      thread = std::thread([self] {
        self->run();
        self->running = false;
        self->finished.set_value();
      });
    }
    jobs.push_back(std::move(job));
    jobsWaiting = true;
    wake.notify_one();
    return true;
  }

  void run() {
    for (;;) {
      std::deque<Job> now;
      {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (jobs.empty() && !wantsSectors())
          wake.wait_for(lock, std::chrono::milliseconds(20));
        now.swap(jobs);
        jobsWaiting = false;
      }
      for (Job &job : now) {
        if (abandoned) {
          if (job.result)
            job.result->set_value(-1);
          continue;
        }
        if (job.close) {
          // The last job there is: none is taken once the player closes.
          cdrules::close(*this);
          if (!abandoned)
            output->stop();
          if (job.result)
            job.result->set_value(0);
          return;
        }
        int result = carryOut(job);
        if (job.result)
          job.result->set_value(result);
      }
      if (abandoned)
        return;
      if (wantsSectors())
        readSome();
    }
  }
};

DiscPlayer::DiscPlayer(std::string source, std::unique_ptr<SoundOutput> output)
    : core_(std::make_shared<Core>(std::move(source), std::move(output))) {}

DiscPlayer::~DiscPlayer() { close(); }

void DiscPlayer::send(DiscCommand command, int track) {
  core_->post({command, track, nullptr, false});
}

int DiscPlayer::perform(DiscCommand command, int track) {
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> answer = result->get_future();
  if (!core_->post({command, track, result, false}))
    return -1;
  return answer.get();
}

void DiscPlayer::close() {
  std::future<void> done;
  {
    std::lock_guard<std::mutex> lock(core_->queueMutex);
    if (core_->closing)
      return;
    core_->closing = true;
    if (!core_->started)
      return;
    done = core_->finished.get_future();
    core_->jobs.push_back({DiscCommand::stop, 0, nullptr, true});
    core_->wake.notify_one();
  }
  if (done.wait_for(closeWait) == std::future_status::ready) {
    core_->thread.join();
    return;
  }
  // The thread keeps the player's parts alive until the drive answers or the process ends.
  core_->abandoned = true;
  std::string drive = core_->wanted.empty() ? "" : " " + core_->wanted;
  std::fprintf(stderr, "The CD drive%s does not answer: the show ends without waiting for it\n",
               drive.c_str());
  core_->thread.detach();
}

DiscPlayerView DiscPlayer::view() const {
  std::lock_guard<std::mutex> lock(core_->playMutex);
  DiscPlayerView v;
  v.status = !core_->driveOpen                ? CD_ERROR
             : core_->contents.tracks.empty() ? CD_TRAYEMPTY
                                              : core_->playStatus();
  v.track = core_->trackNow();
  v.heard = core_->heard;
  v.buffered = static_cast<int>(core_->ring.size());
  v.readAll = core_->readDone;
  v.running = core_->running;
  return v;
}

} // namespace cdaudio
