#include "cdaudio/disc_reader.h"

#include "platform/files.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace cdaudio {

namespace {

// libcdio's own handler prints and, for an error, ends the process: its messages are kept
// here instead, the last one for the failure it explains. Never destroyed: a player thread the
// end of the show could not wait for may still log while the process exits.
std::mutex &logMutex = *new std::mutex;
std::string &lastLogMessage = *new std::string;

void keepLogMessage(cdio_log_level_t level, const char message[]) {
  if (level < CDIO_LOG_WARN || !message)
    return;
  std::lock_guard<std::mutex> lock(logMutex);
  lastLogMessage = message;
  while (!lastLogMessage.empty() && (lastLogMessage.back() == '\n' || lastLogMessage.back() == ' '))
    lastLogMessage.pop_back();
}

void takeOverLog() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(keepLogMessage); });
}

std::string takeLogMessage() {
  std::lock_guard<std::mutex> lock(logMutex);
  std::string message;
  message.swap(lastLogMessage);
  return message;
}

// paranoia tells of its reading through a callback without a context: the reading thread's
// count of failed reads.
thread_local long readFailures = 0;

const int16_t silence[sectorSamples] = {};

void countFailures(long, paranoia_cb_mode_t mode) {
  if (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP)
    ++readFailures;
}

bool isImageDriver(driver_id_t id) {
  return id == DRIVER_BINCUE || id == DRIVER_CDRDAO || id == DRIVER_NRG;
}

DiscContents readContents(CdIo_t *cdio);

// libcdio's readers of image files end the process on some damaged ones (a .toc track without
// its mode divides by zero), and a .cue naming a pipe as its .bin waits for ever: an image is
// read once in a child process first, and by the show only when the child came through.
bool readsSafely(const std::string &source, std::string *why) {
  pid_t child = fork();
  if (child < 0) {
    *why = source + ": cannot be checked before it is read (" + std::strerror(errno) + ")";
    return false;
  }
  if (child == 0) {
    // Only the reading: no handler the show registered at exit, no buffer of the show's flushed.
    // Should the show end first, the child ends with it, and on its own a little later.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(6);
    CdIo_t *cdio = cdio_open(source.c_str(), DRIVER_UNKNOWN);
    if (cdio) {
      readContents(cdio);
      cdio_destroy(cdio);
    }
    _exit(0);
  }
  int status = 0;
  for (int waited = 0;; waited += 5) {
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child)
      break;
    if (ended < 0 && errno != EINTR) {
      // SIGCHLD ignored: the child's end went unseen, and so did how it ended.
      *why = source + ": cannot be checked before it is read (" + std::strerror(errno) + ")";
      return false;
    }
    if (waited >= 5000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      *why = source + ": reading it did not end within 5 s (is a file it names a pipe?)";
      return false;
    }
    usleep(5000);
  }
  // A sanitizer turns the crash into an exit status of its own.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = source + ": a damaged disc image (reading it crashed libcdio)";
    return false;
  }
  return true;
}

// A device is opened as a drive, anything else as an image, so that no file is mistaken for a
// drive that merely holds no disc.
CdIo_t *openSource(const std::string &source, std::string *why) {
  takeOverLog();
  takeLogMessage();
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    *why = source + ": " + std::strerror(errno);
    return nullptr;
  }
  bool device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
  if (!device && !S_ISREG(st.st_mode)) {
    *why = source + ": neither a CD drive nor a disc image";
    return nullptr;
  }
  if (!device && !readsSafely(source, why))
    return nullptr;
  CdIo_t *cdio = cdio_open(source.c_str(), device ? DRIVER_DEVICE : DRIVER_UNKNOWN);
  if (cdio && !device && !isImageDriver(cdio_get_driver_id(cdio))) {
    cdio_destroy(cdio);
    cdio = nullptr;
  }
  if (!cdio) {
    std::string message = takeLogMessage();
    *why = source + ": " +
           (device ? "libcdio cannot open this drive"
                   : "not a disc image (.cue with its .bin, .toc or .nrg)") +
           (message.empty() ? "" : " (" + message + ")");
  }
  return cdio;
}

DiscContents readContents(CdIo_t *cdio) {
  DiscContents contents;
  track_t first = cdio_get_first_track_num(cdio);
  track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 ||
      count > CDIO_CD_MAX_TRACKS)
    return contents;
  for (int t = first; t < first + count; ++t) {
    lsn_t start = cdio_get_track_lsn(cdio, static_cast<track_t>(t));
    lsn_t next = t + 1 < first + count ? cdio_get_track_lsn(cdio, static_cast<track_t>(t + 1))
                                       : cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (start == CDIO_INVALID_LSN || next == CDIO_INVALID_LSN || next < start)
      return DiscContents();
    DiscTrack track;
    track.start = start;
    track.frames = next - start;
    track.audio = cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO;
    contents.tracks.push_back(track);
  }
  lsn_t lastSession = 0;
  if (cdio_get_last_session(cdio, &lastSession) == DRIVER_OP_SUCCESS)
    endAudioBeforeSession(&contents, lastSession);
  return contents;
}

} // namespace

void endAudioBeforeSession(DiscContents *contents, int32_t sessionStart) {
  // Between two sessions lie the first one's lead-out, the next one's lead-in and its first
  // track's pregap: 6750 + 4500 + 150 sectors that hold no audio.
  constexpr int32_t between = 11400;
  std::vector<DiscTrack> &tracks = contents->tracks;
  for (size_t i = 0; i + 1 < tracks.size(); ++i)
    if (sessionStart > 0 && tracks[i].audio && !tracks[i + 1].audio &&
        tracks[i + 1].start == sessionStart && tracks[i].start + between < sessionStart)
      tracks[i].frames = std::min(tracks[i].frames, sessionStart - between - tracks[i].start);
}

int DiscContents::trackAt(int32_t sector) const {
  for (size_t i = 0; i < tracks.size(); ++i)
    if (sector >= tracks[i].start && sector < tracks[i].start + tracks[i].frames)
      return static_cast<int>(i);
  return -1;
}

int DiscContents::audioTrackFrom(int track) const {
  for (int i = track < 0 ? 0 : track; i < static_cast<int>(tracks.size()); ++i)
    if (tracks[i].audio && tracks[i].frames > 0)
      return i;
  return -1;
}

bool DiscContents::operator==(const DiscContents &other) const {
  if (tracks.size() != other.tracks.size())
    return false;
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].start != other.tracks[i].start || tracks[i].audio != other.tracks[i].audio)
      return false;
  return true;
}

std::vector<std::string> findDrives() {
  takeOverLog();
  std::vector<std::string> drives;
  char **list = cdio_get_devices(DRIVER_DEVICE);
  for (char **d = list; d && *d; ++d)
    drives.push_back(*d);
  if (list)
    cdio_free_device_list(list);
  takeLogMessage();
  return drives;
}

struct DiscReader::Handles {
  CdIo_t *cdio = nullptr;
  cdrom_drive_t *drive = nullptr;
  cdrom_paranoia_t *paranoia = nullptr;

  void closeReading() {
    if (paranoia)
      cdio_paranoia_free(paranoia);
    if (drive)
      cdio_cddap_close_no_free_cdio(drive);
    paranoia = nullptr;
    drive = nullptr;
  }
  ~Handles() {
    closeReading();
    if (cdio)
      cdio_destroy(cdio);
  }
};

DiscReader::DiscReader() = default;
DiscReader::~DiscReader() = default;

bool DiscReader::open(const std::string &source, std::string *why) {
  close();
  CdIo_t *cdio = openSource(source, why);
  if (!cdio)
    return false;
  source_ = source;
  adopt(cdio);
  return true;
}

void DiscReader::adopt(CdIo_t *cdio) {
  handles_ = std::make_unique<Handles>();
  handles_->cdio = cdio;
  identity_ = platform::identityOf(source_);
  contents_ = readContents(cdio);
  noDisc_ = contents_.tracks.empty() ? takeLogMessage() : "";
}

void DiscReader::close() {
  handles_.reset();
  contents_ = DiscContents();
}

bool DiscReader::isOpen() const { return handles_ != nullptr; }

bool DiscReader::look(DiscContents *now) const {
  std::string why;
  CdIo_t *cdio = openSource(source_, &why);
  *now = cdio ? readContents(cdio) : DiscContents();
  if (cdio)
    cdio_destroy(cdio);
  return !now->tracks.empty();
}

void DiscReader::reread() {
  if (!handles_)
    return;
  std::string why;
  CdIo_t *cdio = openSource(source_, &why);
  if (cdio)
    adopt(cdio);
  else
    contents_ = DiscContents();
}

bool DiscReader::changed() const {
  if (!handles_)
    return false;
  if (!isImageDriver(cdio_get_driver_id(handles_->cdio)))
    return cdio_get_media_changed(handles_->cdio) == 1;
  return platform::identityOf(source_) != identity_;
}

bool DiscReader::seek(int32_t sector, std::string *why) {
  if (!handles_) {
    *why = "no drive is open";
    return false;
  }
  if (!handles_->paranoia) {
    takeLogMessage();
    char *messages = nullptr;
    handles_->drive = cdio_cddap_identify_cdio(handles_->cdio, CDDA_MESSAGE_LOGIT, &messages);
    cdio_cddap_free_messages(messages);
    if (!handles_->drive || cdio_cddap_open(handles_->drive) != 0) {
      std::string message = takeLogMessage();
      *why = source_ + ": its audio cannot be read" + (message.empty() ? "" : " (" + message + ")");
      handles_->closeReading();
      return false;
    }
    cdio_cddap_verbose_set(handles_->drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    handles_->paranoia = cdio_paranoia_init(handles_->drive);
    if (!handles_->paranoia) {
      *why = source_ + ": its audio cannot be read";
      handles_->closeReading();
      return false;
    }
    // Full checks, but a sector that stays unreadable is given up rather than tried for ever.
    cdio_paranoia_modeset(handles_->paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  }
  cdio_paranoia_seek(handles_->paranoia, sector, SEEK_SET);
  return true;
}

const int16_t *DiscReader::read(bool *damaged) {
  *damaged = true;
  if (!handles_ || !handles_->paranoia)
    return silence;
  readFailures = 0;
  // A few tries a sector: the show plays as the disc is read and cannot wait long for one.
  int16_t *samples = cdio_paranoia_read_limited(handles_->paranoia, countFailures, 5);
  if (!samples || readFailures > 0)
    return silence;
  *damaged = false;
  return samples;
}

} // namespace cdaudio
