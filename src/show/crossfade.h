// A picture blending in over what its part of the screen showed before it. The old content is
// kept before the picture is drawn, the blend is drawn one step at a time, and either the new
// picture or the old content is left at the end. Out of memory the picture simply cuts in.
#pragma once

#include <SDL.h>

#include <cstdint>

// Whether screen can show a blend: 15 bits a pixel or more, and no second buffer (whose back,
// where a blend would be drawn, does not hold what is visible).
bool crossfadeFits(const SDL_Surface *screen);

// How much of the new picture a blend between begin and end shows at now: 0 (the old content)
// to 256 (the new picture alone), in proportion to the time gone.
int crossfadeWeight(int64_t begin, int64_t end, int64_t now);

// Writes into area of dst the pixels of from and to at the same places blended at weight (0 for
// from, 256 for to); the three surfaces share one pixel format of 15 to 32 bits, from and to
// are at least as large as the area's far corner. Locks dst if it must be locked.
void blendSurfaces(const SDL_Surface *from, const SDL_Surface *to, int weight, SDL_Surface *dst,
                   const SDL_Rect &area);

class Crossfade {
public:
  Crossfade() = default;
  Crossfade(const Crossfade &) = delete;
  Crossfade &operator=(const Crossfade &) = delete;
  ~Crossfade();

  // Keeps a copy of what screen holds now, before the new picture is drawn into it. false
  // (reported on standard error) when there is no memory for it.
  bool keepOld(SDL_Surface *screen);
  // The new picture is drawn into area of screen, which must still be the screen keepOld saw:
  // keeps it and puts the old content back, and the blend is ready. false (reported) when
  // there is no memory for it; the screen is then left as it was.
  bool begin(SDL_Surface *screen, const SDL_Rect &area);
  bool active() const { return to_ != nullptr; }

  // Draws the blend at weight (0 to 256) into the screen's area and makes it visible.
  void show(SDL_Surface *screen, int weight);
  // Puts the new picture alone into the back of the screen without showing it, ahead of its
  // display; the blend can still be cancelled.
  void settle(SDL_Surface *screen);
  // Leaves the new picture alone in the back of the screen, for its display to make visible.
  void finish(SDL_Surface *screen);
  // Shows the old content again, and leaves the new picture in the back of the screen as a
  // picture that is never displayed is left there.
  void cancel(SDL_Surface *screen);
  // Forgets the blend without touching the screen (which a new video mode may have replaced).
  void drop();

private:
  SDL_Surface *old_ = nullptr; // the whole screen as it was
  SDL_Surface *to_ = nullptr;  // the new picture's area as drawn
  SDL_Rect area_{};
  bool settled_ = false;
};
