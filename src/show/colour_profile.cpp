/*
 * Brings decoded pictures to sRGB through LittleCMS and makes ICC profiles for pictures that only
 * name their primaries. convertToSrgb looks up a transform by profile bytes and pixel layout in a
 * cache of its thread, then rewrites the palette or the rows in place. Grey profiles take a detour
 * through a 256-entry table. An empty profile or a null transform means that the picture stays as
 * it is. cmykToRgb stands apart: it makes its own transform and falls back to plain arithmetic
 * when there is none.
 */
#include "show/colour_profile.h"

#include "show/pixel_convert.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// LittleCMS keeps its state in a context; one per thread, since the show prepares pictures
// on several threads when it has no worker processes.
struct Context {
  cmsContext handle = cmsCreateContext(nullptr, nullptr);
  ~Context() {
    if (handle)
      cmsDeleteContext(handle);
  }
};

cmsContext context() {
  static thread_local Context c;
  // Should the context not have been created, the null handle makes LittleCMS use its global one.
  return c.handle;
}

struct ProfileCloser {
  void operator()(void *p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile openProfile(const std::vector<unsigned char> &icc) {
  // Empty input and bytes LittleCMS rejects both end as an empty Profile, so callers need a single
  // test.
  return Profile(icc.empty() ? nullptr
                             : cmsOpenProfileFromMemTHR(context(), icc.data(),
                                                        static_cast<cmsUInt32Number>(icc.size())));
}

// The sRGB transfer curve, as IEC 61966-2-1 writes it.
cmsToneCurve *srgbCurve() {
  // Type 4 is ((x + 0.055) / 1.055)^2.4 from 0.04045 up and x / 12.92 below; both pieces give
  // about 0.00313 where they meet. The caller frees the curve.
  const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(context(), 4, p);
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// A matrix-and-curves RGB profile whose colorants and curves are sRGB's: converting from it
// would change no pixel by more than rounding.
bool isSrgb(cmsHPROFILE profile) {
  // A profile with an AToB0 table converts by that table, so matching colorants and curves would
  // prove nothing about it.
  if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsIsTag(profile, cmsSigAToB0Tag))
    return false;
  // Made once a thread. Its initialiser calls context(), so the context exists first and is
  // destroyed after it.
  static thread_local Profile srgb(cmsCreate_sRGBProfileTHR(context()));
  if (!srgb)
    return false;
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                       cmsSigBlueColorantTag};
  for (cmsTagSignature tag : colorants) {
    auto *mine = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, tag));
    auto *theirs = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb.get(), tag));
    // A tag missing on either side counts as not sRGB, which costs a conversion but never skips a
    // needed one.
    if (!mine || !theirs || !near(mine->X, theirs->X, 0.002) || !near(mine->Y, theirs->Y, 0.002) ||
        !near(mine->Z, theirs->Z, 0.002))
      return false;
  }
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (cmsTagSignature tag : curves) {
    auto *mine = static_cast<const cmsToneCurve *>(cmsReadTag(profile, tag));
    auto *theirs = static_cast<const cmsToneCurve *>(cmsReadTag(srgb.get(), tag));
    if (!mine || !theirs)
      return false;
    // Compares the curves at 17 evenly spaced inputs from 0 to 1. The tolerance of 0.002 is about
    // half a step of an 8-bit channel (0.002 * 255 = 0.51).
    for (int i = 0; i <= 16; ++i) {
      float v = i / 16.0f;
      if (!near(cmsEvalToneCurveFloat(mine, v), cmsEvalToneCurveFloat(theirs, v), 0.002))
        return false;
    }
  }
  return true;
}

// The LittleCMS pixel type of a surface with three or four bytes a pixel, from where its
// masks put red, green and blue in memory; 0 for a layout it has no type for.
cmsUInt32Number pixelType(const SDL_PixelFormat *f) {
  int bytes = f->BytesPerPixel;
  if (bytes != 3 && bytes != 4)
    return 0;
  int r = byteOfMask(f->Rmask, bytes), g = byteOfMask(f->Gmask, bytes);
  int b = byteOfMask(f->Bmask, bytes);
  if (bytes == 3) {
    if (r == 0 && g == 1 && b == 2)
      return TYPE_RGB_8;
    if (b == 0 && g == 1 && r == 2)
      return TYPE_BGR_8;
    return 0;
  }
  // The fourth byte, alpha or unused, is an extra channel to LittleCMS and takes no part in the
  // conversion.
  if (r == 0 && g == 1 && b == 2)
    return TYPE_RGBA_8;
  if (b == 0 && g == 1 && r == 2)
    return TYPE_BGRA_8;
  if (r == 1 && g == 2 && b == 3)
    return TYPE_ARGB_8;
  if (b == 1 && g == 2 && r == 3)
    return TYPE_ABGR_8;
  return 0;
}

// The transforms made for the last few profiles and pixel types. Pictures of one camera or
// one export carry one profile, and making a transform costs more than applying it to a
// screen-sized picture.
class TransformCache {
public:
  ~TransformCache() {
    for (Entry &e : entries_)
      if (e.transform)
        cmsDeleteTransform(e.transform);
  }

  // nullptr when the profile is sRGB's or unusable, which is remembered as well.
  cmsHTRANSFORM get(const std::vector<unsigned char> &icc, cmsUInt32Number type, bool *grey) {
    // The whole profile is compared, not a hash or a size. An unused slot has type 0, which
    // convertToSrgb turns away before asking, so it cannot match by accident.
    for (Entry &e : entries_)
      if (e.type == type && e.icc == icc) {
        // The clock counts lookups, not time; a higher value means used more recently.
        e.used = ++clock_;
        *grey = e.grey;
        return e.transform;
      }
    Entry &slot = leastRecent();
    // The evicted transform is freed before its handle is overwritten. The cache keeps ownership
    // of what it returns, so a caller must neither delete a handle nor keep it past a later get().
    if (slot.transform)
      cmsDeleteTransform(slot.transform);
    bool madeGrey = false;
    cmsHTRANSFORM made = make(icc, type, &madeGrey);
    slot = Entry{icc, type, made, madeGrey, ++clock_};
    *grey = madeGrey;
    return slot.transform;
  }

private:
  struct Entry {
    std::vector<unsigned char> icc;
    cmsUInt32Number type = 0;
    cmsHTRANSFORM transform = nullptr;
    bool grey = false;
    unsigned long used = 0;
  };

  // Fills one cache entry. An RGB profile that is already sRGB's, an unreadable one, and one that
  // is neither grey nor RGB all give nullptr.
  static cmsHTRANSFORM make(const std::vector<unsigned char> &icc, cmsUInt32Number type,
                            bool *grey) {
    *grey = false;
    Profile from = openProfile(icc);
    if (!from)
      return nullptr;
    cmsColorSpaceSignature space = cmsGetColorSpace(from.get());
    if (space == cmsSigGrayData)
      *grey = true;
    else if (space != cmsSigRgbData || isSrgb(from.get()))
      return nullptr;
    Profile to(cmsCreate_sRGBProfileTHR(context()));
    if (!to)
      return nullptr;
    // A grey profile converts one channel: the grey picture's three equal ones go through a
    // table made from it.
    cmsUInt32Number in = *grey ? TYPE_GRAY_8 : type;
    cmsUInt32Number outType = *grey ? TYPE_RGB_8 : type;
    // A finished transform no longer needs its profiles, so both may close on return.
    return cmsCreateTransformTHR(context(), from.get(), in, to.get(), outType, INTENT_PERCEPTUAL,
                                 0);
  }

  Entry &leastRecent() {
    Entry *oldest = &entries_[0];
    // Unused slots have used at 0 while the clock hands out values from 1, so all four fill up
    // before a transform is evicted.
    for (Entry &e : entries_)
      if (e.used < oldest->used)
        oldest = &e;
    return *oldest;
  }

  Entry entries_[4];
  unsigned long clock_ = 0;
};

cmsHTRANSFORM cachedTransform(const std::vector<unsigned char> &icc, cmsUInt32Number type,
                              bool *grey) {
  // One cache a thread, so lookups need no lock and a returned transform is not replaced by
  // another thread.
  static thread_local TransformCache cache;
  return cache.get(icc, type, grey);
}

// Each of red, green and blue of every pixel through the grey profile's table.
void applyGreyTable(SDL_Surface *picture, cmsHTRANSFORM transform, bool palette) {
  unsigned char levels[256];
  unsigned char rgb[256 * 3];
  for (int i = 0; i < 256; ++i)
    levels[i] = static_cast<unsigned char>(i);
  // Runs every grey level through the transform once: 256 single bytes in, 256 RGB triples out.
  // Level 128 then has its result at rgb[384] to rgb[386].
  cmsDoTransform(transform, levels, rgb, 256);
  if (palette) {
    SDL_Palette *p = picture->format->palette;
    for (int i = 0; i < p->ncolors; ++i) {
      SDL_Color &c = p->colors[i];
      // Each channel looks up its own column of the table, so equal red, green and blue end up as
      // the one colour made for that level.
      c.r = rgb[c.r * 3], c.g = rgb[c.g * 3 + 1], c.b = rgb[c.b * 3 + 2];
    }
    return;
  }
  const SDL_PixelFormat *f = picture->format;
  int bytes = f->BytesPerPixel;
  int r = byteOfMask(f->Rmask, bytes), g = byteOfMask(f->Gmask, bytes);
  int b = byteOfMask(f->Bmask, bytes);
  for (int y = 0; y < picture->h; ++y) {
    // Rows start pitch bytes apart, which may be more than the width times the pixel size.
    unsigned char *p = static_cast<unsigned char *>(picture->pixels) + y * picture->pitch;
    for (int x = 0; x < picture->w; ++x, p += bytes) {
      p[r] = rgb[p[r] * 3], p[g] = rgb[p[g] * 3 + 1], p[b] = rgb[p[b] * 3 + 2];
    }
  }
}

} // namespace

void convertToSrgb(SDL_Surface *picture, const std::vector<unsigned char> &icc) {
  if (icc.empty() || !picture)
    return;
  bool palette = picture->format->BitsPerPixel == 8 && picture->format->palette;
  // A palette is converted through its colours, whose four bytes are red, green, blue and one
  // spare, so the RGBA type fits; the pixels' indices stay unchanged.
  cmsUInt32Number type = palette ? TYPE_RGBA_8 : pixelType(picture->format);
  if (type == 0)
    return;
  bool grey = false;
  cmsHTRANSFORM transform = cachedTransform(icc, type, &grey);
  if (!transform)
    return;
  if (SDL_LockSurface(picture) < 0)
    return;
  if (grey) {
    applyGreyTable(picture, transform, palette);
  } else if (palette) {
    SDL_Palette *p = picture->format->palette;
    cmsDoTransform(transform, p->colors, p->colors, static_cast<cmsUInt32Number>(p->ncolors));
  } else {
    // One call a row keeps the padding at the row ends out of the conversion. Input and output
    // have the same pixel type, which lets it run in place.
    for (int y = 0; y < picture->h; ++y) {
      void *row = static_cast<unsigned char *>(picture->pixels) + y * picture->pitch;
      cmsDoTransform(transform, row, row, static_cast<cmsUInt32Number>(picture->w));
    }
  }
  SDL_UnlockSurface(picture);
}

// An empty result means either that the primaries and curve are already sRGB's, within 0.002, or
// that no profile could be made; convertToSrgb does nothing for both.
std::vector<unsigned char> profileFromPrimaries(const double xy[8], Transfer transfer) {
  std::vector<unsigned char> icc;
  const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  bool same = transfer == Transfer::srgb;
  for (int i = 0; i < 8 && same; ++i)
    same = near(xy[i], srgb[i], 0.002);
  if (same)
    return icc;
  // Written as a negated range test so that NaN is refused too, along with a zero y, by which the
  // white point's conversion to XYZ would divide.
  for (int i = 0; i < 8; ++i)
    if (!(xy[i] > 0.0 && xy[i] < 1.0))
      return icc;
  cmsCIExyY white{xy[6], xy[7], 1.0};
  cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
  cmsToneCurve *curve = transfer == Transfer::srgb
                            ? srgbCurve()
                            : cmsBuildGamma(context(), transfer == Transfer::linear    ? 1.0
                                                       : transfer == Transfer::gamma22 ? 2.2
                                                                                       : 2.8);
  if (!curve)
    return icc;
  // Red, green and blue share one curve. The profile stores its own copies, so the curve is freed
  // once, right after, whether or not the profile was made.
  cmsToneCurve *curves[3] = {curve, curve, curve};
  Profile profile(cmsCreateRGBProfileTHR(context(), &white, &primaries, curves));
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // The first save, without a buffer, only reports the size needed; the second writes the bytes.
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
    return icc;
  icc.resize(size);
  if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size))
    icc.clear();
  return icc;
}

std::vector<unsigned char> profileForCodePoints(int primaries, int transfer, const double xy[8]) {
  if (primaries == 2)
    return {};
  // Several transfer codes share the sRGB curve. A code not listed gives no profile, whatever the
  // primaries are.
  switch (transfer) {
  case 1:
  case 2:
  case 6:
  case 13:
  case 14:
  case 15:
    return profileFromPrimaries(xy, Transfer::srgb);
  case 8:
    return profileFromPrimaries(xy, Transfer::linear);
  case 4:
    return profileFromPrimaries(xy, Transfer::gamma22);
  case 5:
    return profileFromPrimaries(xy, Transfer::gamma28);
  default:
    return {};
  }
}

// Expects four bytes a pixel holding C, M, Y and K in that order, and overwrites them with RGB.
// The profile is used only if it opens, is a CMYK one, and the surface's layout has a LittleCMS
// type; otherwise the loop below computes the colours.
void cmykToRgb(SDL_Surface *picture, bool inverted, const std::vector<unsigned char> &icc) {
  cmsHTRANSFORM transform = nullptr;
  Profile from = openProfile(icc);
  cmsUInt32Number type = pixelType(picture->format);
  if (from && type && cmsGetColorSpace(from.get()) == cmsSigCmykData) {
    Profile to(cmsCreate_sRGBProfileTHR(context()));
    if (to)
      transform =
          cmsCreateTransformTHR(context(), from.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                to.get(), type, INTENT_PERCEPTUAL, 0);
  }
  if (SDL_LockSurface(picture) < 0)
    return;
  for (int y = 0; y < picture->h; ++y) {
    unsigned char *row = static_cast<unsigned char *>(picture->pixels) + y * picture->pitch;
    if (transform) {
      // Four bytes in and four out: LittleCMS converts a row in place.
      cmsDoTransform(transform, row, row, static_cast<cmsUInt32Number>(picture->w));
      continue;
    }
    Uint32 *d = reinterpret_cast<Uint32 *>(row);
    for (int x = 0; x < picture->w; ++x) {
      const unsigned char *s = row + x * 4;
      unsigned c = s[0], m = s[1], yellow = s[2], k = s[3];
      // From here on 255 means no ink in either case, so the formula below serves both kinds of
      // input.
      if (!inverted)
        c = 255 - c, m = 255 - m, yellow = 255 - yellow, k = 255 - k;
      // Adding 127 rounds to the nearest: c = 200 and k = 150 give 30127 / 255 = 118, for an exact
      // 117.6.
      unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (yellow * k + 127) / 255;
      // The four ink bytes were read before this overwrites them. Red goes to bits 16 to 23
      // whatever the surface's masks say, so this fallback relies on that layout.
      d[x] = r << 16 | g << 8 | b;
    }
  }
  SDL_UnlockSurface(picture);
  // This transform belongs to the call, not to the cache.
  if (transform)
    cmsDeleteTransform(transform);
}
