/* What an SDL 1.2 implementation does where implementations are known to differ. Run it
 * through run_probe.sh, once per implementation; it prints one fact per line. */
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_rotozoom.h>

#include <stdio.h>
#include <string.h>

static const char *typeName(Uint8 t) {
  switch (t) {
  case SDL_ACTIVEEVENT:
    return "ACTIVEEVENT";
  case SDL_KEYDOWN:
    return "KEYDOWN";
  case SDL_KEYUP:
    return "KEYUP";
  case SDL_MOUSEMOTION:
    return "MOUSEMOTION";
  case SDL_MOUSEBUTTONDOWN:
    return "MOUSEBUTTONDOWN";
  case SDL_MOUSEBUTTONUP:
    return "MOUSEBUTTONUP";
  case SDL_QUIT:
    return "QUIT";
  case SDL_SYSWMEVENT:
    return "SYSWMEVENT";
  case SDL_VIDEORESIZE:
    return "VIDEORESIZE";
  case SDL_VIDEOEXPOSE:
    return "VIDEOEXPOSE";
  case SDL_USEREVENT:
    return "USEREVENT";
  default:
    return "OTHER";
  }
}

/* Takes every waiting event off the queue and prints them on one line with the count in brackets,
   so each call shows what came since the previous one. An empty queue prints "[0]", which keeps
   the output of two implementations comparable line by line. */
static int drain(const char *when) {
  SDL_Event e;
  int n = 0;
  printf("events %s:", when);
  while (SDL_PollEvent(&e)) {
    ++n;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
      printf(" %s(sym %d mod 0x%x unicode %d scancode %d)", typeName(e.type), e.key.keysym.sym,
             e.key.keysym.mod, e.key.keysym.unicode, e.key.keysym.scancode);
    else if (e.type == SDL_ACTIVEEVENT)
      printf(" ACTIVEEVENT(gain %d state %d)", e.active.gain, e.active.state);
    else
      printf(" %s", typeName(e.type));
  }
  printf(" [%d]\n", n);
  return n;
}

/* Draws into the surface in memory; on a screen surface the result is pushed out by a separate
   SDL_UpdateRect, which x11Facts leaves out on purpose for one cell. SDL_Rect has 16-bit fields,
   hence the casts. */
static void fill(SDL_Surface *s, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Rect rect = {(Sint16)x, (Sint16)y, (Uint16)w, (Uint16)h};
  SDL_FillRect(s, &rect, SDL_MapRGB(s->format, r, g, b));
}

static void dummyFacts(void) {
  /* A depth of 0 asks for the depth the display has now, so the bpp printed below is the
     implementation's own choice. */
  SDL_Surface *s = SDL_SetVideoMode(640, 480, 0, 0);
  if (!s) {
    printf("SetVideoMode(640,480,0,0) failed: %s\n", SDL_GetError());
    return;
  }
  printf("default mode: %d bpp, flags 0x%x; VideoModeOK(640,480,0,0) = %d\n",
         s->format->BitsPerPixel, s->flags, SDL_VideoModeOK(640, 480, 0, 0));
  drain("right after SetVideoMode");
  SDL_Delay(100);
  drain("100 ms later");
  /* Zero here means the queue falls quiet once the mode is set; a larger number means that events
     keep coming without any input. */
  int later = 0;
  for (int i = 0; i < 10; ++i) {
    SDL_Delay(10);
    SDL_Event e;
    while (SDL_PollEvent(&e))
      ++later;
  }
  printf("events in ten more polls: %d\n", later);
  s = SDL_SetVideoMode(640, 480, 0, SDL_FULLSCREEN);
  printf("full screen: %s, %d bpp\n", s ? "set" : SDL_GetError(), s ? s->format->BitsPerPixel : 0);
  drain("after switching to full screen");
  /* The pointer is taken anew after each mode change, since SDL may free the previous screen
     surface when it sets a mode. */
  s = SDL_SetVideoMode(640, 480, 0, 0);
  drain("after switching back");
  printf("WM_ToggleFullScreen = %d\n", SDL_WM_ToggleFullScreen(s));
  drain("after WM_ToggleFullScreen");

  s = SDL_SetVideoMode(640, 480, 8, 0);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].r = (Uint8)i;
    colours[i].g = (Uint8)(255 - i);
    /* The blue values wrap at 256: entry 37 is 259, stored as 3. */
    colours[i].b = (Uint8)(i * 7);
    /* The memcmp below compares whole SDL_Color structs, this fourth byte included, so it must
       hold a known value. */
    colours[i].unused = 0;
  }
  int set = SDL_SetColors(s, colours, 0, 256);
  /* A mode without a palette gives 0 here, as the pointer is tested before its colours are read. */
  int same = s->format->palette && memcmp(s->format->palette->colors, colours, sizeof colours) == 0;
  printf("8 bpp: %d bpp, flags 0x%x; SetColors = %d; palette holds the colours: %d\n",
         s->format->BitsPerPixel, s->flags, set, same);
  printf("SetPalette(PHYSPAL|LOGPAL) = %d\n",
         SDL_SetPalette(s, SDL_PHYSPAL | SDL_LOGPAL, colours, 0, 256));
  drain("after the 8-bit mode");

  s = SDL_SetVideoMode(640, 480, 32, 0);
  SDL_Surface *small = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 32, 0xff0000, 0xff00, 0xff, 0);
  /* Only the sizes matter, so the source is left undrawn: 64 x 48 by 10 should come to 640 x 480,
     and SDL_DisplayFormat should keep that size while converting to the 32-bit mode set above. */
  SDL_Surface *zoomed = zoomSurface(small, 10.0, 10.0, 0);
  SDL_Surface *formatted = SDL_DisplayFormat(zoomed);
  printf("zoomSurface 64x48 x10: %dx%d; DisplayFormat of it: %dx%d\n", zoomed->w, zoomed->h,
         formatted->w, formatted->h);

  SDL_WM_SetCaption("title", "icon name");
  char *title = NULL, *icon = NULL;
  SDL_WM_GetCaption(&title, &icon);
  printf("caption after SetCaption(title, icon name): '%s' / '%s'\n", title ? title : "(null)",
         icon ? icon : "(null)");
  /* The NULL icon name shows whether the earlier one is kept, cleared or replaced. */
  SDL_WM_SetCaption("second", NULL);
  SDL_WM_GetCaption(&title, &icon);
  printf("caption after SetCaption(second, NULL): '%s' / '%s'\n", title ? title : "(null)",
         icon ? icon : "(null)");

  /* SDL keeps the last error until it is cleared, so clearing before each of these three calls
     ties the printed text to that call. */
  SDL_ClearError();
  SDL_Surface *bmp = SDL_LoadBMP("/nonexistent/icon.bmp");
  printf("LoadBMP(missing): %s '%s'\n", bmp ? "loaded" : "NULL", SDL_GetError());
  SDL_ClearError();
  SDL_RWops *rw = SDL_RWFromFile("/nonexistent/icon.bmp", "rb");
  printf("RWFromFile(missing): %s '%s'\n", rw ? "opened" : "NULL", SDL_GetError());
  SDL_ClearError();
  SDL_Surface *img = IMG_Load("/nonexistent/picture.jpg");
  printf("IMG_Load(missing): %s '%s'\n", img ? "loaded" : "NULL", IMG_GetError());
}

/* Under X: partial updates, a new mode, then key events until the driver script ends it. */
static void x11Facts(int bpp) {
  SDL_Surface *s = SDL_SetVideoMode(640, 480, bpp, 0);
  if (!s) {
    printf("SetVideoMode failed: %s\n", SDL_GetError());
    return;
  }
  drain("right after SetVideoMode");
  SDL_WM_SetCaption("probe", "probe icon");
  printf("x11 mode: %d bpp, flags 0x%x\n", s->format->BitsPerPixel, s->flags);
  SDL_Delay(300);
  drain("300 ms after SetVideoMode");
  /* Cells of the top row: 0 updated, 1 updated, 2 drawn but never updated. */
  fill(s, 0, 0, 640, 480, 0, 0, 0);
  /* Four zeros mean the whole screen, which therefore starts out black. */
  SDL_UpdateRect(s, 0, 0, 0, 0);
  fill(s, 0, 0, 200, 160, 255, 0, 0);
  SDL_UpdateRect(s, 0, 0, 200, 160);
  fill(s, 200, 0, 200, 160, 0, 255, 0);
  SDL_UpdateRect(s, 200, 0, 200, 160);
  /* With no update after it, this cell stays black on the screen where only the given rectangles
     are shown, and turns blue where the whole surface is presented. */
  fill(s, 400, 0, 200, 160, 0, 0, 255);
  printf("ready: partial updates\n");
  /* Output to a pipe or file is buffered, so the "ready" line must be flushed before the pause for
     a reader to see it while the picture stands still. */
  fflush(stdout);
  SDL_Delay(1500);
  /* A new mode of the same size: what is left on the screen before anything is drawn. */
  s = SDL_SetVideoMode(640, 480, bpp, 0);
  drain("right after a new mode");
  /* Nothing is cleared first, so whatever else is visible beside this yellow cell is what the mode
     change left there. */
  fill(s, 0, 160, 200, 160, 255, 255, 0);
  SDL_UpdateRect(s, 0, 160, 200, 160);
  printf("ready: after a new mode\n");
  fflush(stdout);
  SDL_Delay(1500);
  drain("1.5 s after the new mode");
  printf("ready: keys\n");
  fflush(stdout);
  Uint32 end = SDL_GetTicks() + 6000;
  while (SDL_GetTicks() < end) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
        printf("%s sym %d mod 0x%x unicode %d scancode %d\n", typeName(e.type), e.key.keysym.sym,
               e.key.keysym.mod, e.key.keysym.unicode, e.key.keysym.scancode);
      else
        printf("%s\n", typeName(e.type));
      /* Escape ends the outer loop early: the rest of the queue is still printed, then the time
         test fails against 0. Without it the loop runs for six seconds. */
      if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
        end = 0;
    }
    fflush(stdout);
    SDL_Delay(5);
  }
}

/* Takes a mode word, then for "x11" a BMP file for the icon and a depth. A word other than "x11"
   runs dummyFacts. The arguments go by position, so a depth can be given only after an icon path;
   an icon that fails to load is reported and the probe goes on. */
int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "dummy";
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    printf("SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  /* This is the version of the library loaded at run time, not of the headers, so it tells which
     implementation produced the output. */
  const SDL_version *v = SDL_Linked_Version();
  char driver[32] = "";
  SDL_VideoDriverName(driver, sizeof driver);
  printf("SDL %d.%d.%d, video driver %s\n", v->major, v->minor, v->patch, driver);
  /* SDL 1.2 leaves keysym.unicode at 0 unless this is on, and both event printers show that field. */
  SDL_EnableUNICODE(1);
  if (strcmp(mode, "x11") == 0) {
    if (argc > 2) {
      /* SDL 1.2 wants the icon set before the first SDL_SetVideoMode, so this comes ahead of
         x11Facts. */
      SDL_Surface *icon = SDL_LoadBMP(argv[2]);
      if (icon)
        SDL_WM_SetIcon(icon, NULL);
      else
        printf("icon: %s\n", SDL_GetError());
    }
    x11Facts(argc > 3 ? atoi(argv[3]) : 0);
  } else {
    dummyFacts();
  }
  SDL_Quit();
  return 0;
}
