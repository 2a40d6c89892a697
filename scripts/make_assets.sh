#!/usr/bin/env bash
# Recreates the show's start-up picture, its window icon and the demo show under demo/, and
# copies the two start-up files into assets/. The output depends only on this script and the
# Debian versions of ImageMagick and DejaVu Sans, so rerunning it leaves git with no changes.
# Usage: scripts/make_assets.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# A convert earlier in PATH may be a wrapper or GraphicsMagick; only Debian's ImageMagick is
# known to give byte-identical files.
convert=/usr/bin/convert
identify=/usr/bin/identify
version=$("$convert" -version 2>/dev/null || true)
if ! grep -q '^Version: ImageMagick' <<<"$version"; then
  echo "make_assets.sh: ImageMagick's $convert is missing;" \
    "install it (Debian package imagemagick) with scripts/deps.sh build" >&2
  exit 1
fi
if ! [ -x "$identify" ]; then
  echo "make_assets.sh: ImageMagick's $identify is missing;" \
    "install it (Debian package imagemagick) with scripts/deps.sh build" >&2
  exit 1
fi
fontDir=/usr/share/fonts/truetype/dejavu
fontBold=$fontDir/DejaVuSans-Bold.ttf
fontBook=$fontDir/DejaVuSans.ttf
for f in "$fontBold" "$fontBook"; do
  if ! [ -r "$f" ]; then
    echo "make_assets.sh: font $f is missing;" \
      "install it (Debian package fonts-dejavu-core) with scripts/deps.sh build" >&2
    exit 1
  fi
done

# Threads may split gradients and blurs differently from run to run.
export MAGICK_THREAD_LIMIT=1
export LC_ALL=C

jpegOptions=(-strip -quality 85 -sampling-factor 2x2 -interlace none)
# Without these PNG and GIF files carry the time they were written.
pngOptions=(-strip -define 'png:exclude-chunks=date,time')

demo=$root/demo
pictures=$demo/pictures
mkdir -p "$demo" "$root/assets"

makeTitleCard() {
  local out=$1
  local holes=()
  local x
  for ((x = 12; x < 640; x += 32)); do
    holes+=(-draw "roundrectangle $x,12 $((x + 15)),27 3,3")
    holes+=(-draw "roundrectangle $x,452 $((x + 15)),467 3,3")
  done
  "$convert" -size 640x480 gradient:'#16235a-#0e6e7e' \
    \( -size 640x480 radial-gradient:'#ffffff66-#ffffff00' \) -compose over -composite \
    -fill '#111418' -draw 'rectangle 0,0 639,39' -draw 'rectangle 0,440 639,479' \
    -fill '#d8dde4' "${holes[@]}" \
    \( -size 640x480 xc:none -font "$fontBold" -pointsize 86 -fill '#00000099' \
      -gravity center -annotate +4+-26 'Zelvaronix' -blur 0x5 \) -compose over -composite \
    -font "$fontBold" -pointsize 86 -fill white -gravity center -annotate +0+-30 'Zelvaronix' \
    -fill '#ffffff88' -draw 'rectangle 190,262 450,264' \
    -font "$fontBook" -pointsize 30 -fill '#cfeaff' -annotate +0+66 '1.0 beta 4.05' \
    "${jpegOptions[@]}" "$out"
}

# The program makes every pixel with the top-left pixel's palette index transparent, so the
# frame is drawn without antialiasing against the magenta key; the sky gradient inside gives
# the icon more than 16 colours, below which ImageMagick would write 4 or 1 bits per pixel.
# ImageMagick run-length encodes palette BMPs by default, and SDL's loader rejects those.
makeIcon() {
  local out=$1
  "$convert" -size 32x32 xc:'#ff00ff' +antialias \
    -fill '#2b2b30' -draw 'rectangle 1,4 30,27' \
    -fill '#e8e8e8' \
    -draw 'rectangle 3,6 5,7' -draw 'rectangle 9,6 11,7' -draw 'rectangle 15,6 17,7' \
    -draw 'rectangle 21,6 23,7' -draw 'rectangle 27,6 29,7' \
    -draw 'rectangle 3,24 5,25' -draw 'rectangle 9,24 11,25' -draw 'rectangle 15,24 17,25' \
    -draw 'rectangle 21,24 23,25' -draw 'rectangle 27,24 29,25' \
    \( -size 26x13 gradient:'#2f6fd6-#bfe4ff' \) -geometry +3+10 -compose over -composite \
    -fill '#ffd23a' -draw 'circle 22,13 24,14' \
    -fill '#3f9a3a' -draw 'polygon 3,22 3,18 9,14 15,19 19,16 28,22' \
    -fill '#2d7a2a' -draw 'polygon 10,22 19,16 28,22' \
    -type Palette -colors 256 +dither -compress none BMP3:"$out"
  local bits compression
  bits=$(od -An -tu2 -j28 -N2 "$out" | tr -d ' ')
  compression=$(od -An -tu4 -j30 -N4 "$out" | tr -d ' ')
  if [ "$bits" != 8 ]; then
    echo "make_assets.sh: $out has $bits bits per pixel, the program needs 8" >&2
    exit 1
  fi
  if [ "$compression" != 0 ]; then
    echo "make_assets.sh: $out is compressed (type $compression), which SDL cannot read" >&2
    exit 1
  fi
  local info
  info=$("$identify" -verbose "$out")
  if ! grep -q 'Class: PseudoClass' <<<"$info"; then
    echo "make_assets.sh: $out has no palette" >&2
    exit 1
  fi
}

# One demo picture: a colour fading down to a darker shade, a disc behind a big number that
# shows the intended order, the folder it lives in and its own size and format, so whoever
# watches the show can tell which picture came when and whether it was scaled.
makePicture() {
  local out=$1 number=$2 colour=$3 folder=$4 size=$5
  local w=${size%x*} h=${size#*x}
  local ext=${out##*.}
  local format
  case "$ext" in
    jpg) format=JPEG ;;
    png) format=PNG ;;
    gif) format=GIF ;;
    *) echo "make_assets.sh: unknown picture type $ext" >&2; exit 1 ;;
  esac
  local big=$((h * 9 / 20)) small=$((h / 16)) radius=$((h * 3 / 10))
  local cx=$((w / 2)) cy=$((h / 2))
  local args=(
    -size "$size" xc:"$colour"
    \( -size "$size" gradient:white-'#505050' \) -compose multiply -composite -compose over
    -fill '#ffffff30' -draw "circle $cx,$cy $cx,$((cy - radius))"
    -fill '#ffffff70' -draw "rectangle 0,0 $((w - 1)),$((small * 2))"
    -font "$fontBold" -gravity center -pointsize "$big"
    -fill '#00000080' -annotate +$((big / 30 + 1))+$((big / 30 + 1)) "$number"
    -fill white -annotate +0+0 "$number"
    -font "$fontBook" -pointsize "$small" -fill '#202020'
    -gravity northwest -annotate +$((small / 2))+$((small / 2)) "$folder"
    -gravity northeast -annotate +$((small / 2))+$((small / 2)) "$number / 36"
    -fill white -gravity south -annotate +0+$((small / 2)) "$w x $h  $format"
  )
  case "$ext" in
    jpg) "$convert" "${args[@]}" "${jpegOptions[@]}" "$out" ;;
    png) "$convert" "${args[@]}" "${pngOptions[@]}" PNG24:"$out" ;;
    gif) "$convert" "${args[@]}" "${pngOptions[@]}" +dither -colors 64 GIF:"$out" ;;
  esac
}

makeTitleCard "$demo/00_dscf2602.jpg"
makeIcon "$demo/icon_zelvaro.bmp"
cp "$demo/00_dscf2602.jpg" "$root/assets/00_dscf2602.jpg"
cp "$demo/icon_zelvaro.bmp" "$root/assets/icon_zelvaro.bmp"
# The desktop's menu icon: the window icon with its magenta key made transparent, as PNG, which
# icon themes read and BMP is not.
"$convert" "$demo/icon_zelvaro.bmp" -transparent '#ff00ff' -strip -define png:exclude-chunks=date,time \
  "$root/assets/zelvaronix.png"

# Digits sort before lower-case letters, so the loose pictures come first and the folders
# follow in the order of their letters, whichever way the show merges files and folders.
# Columns: folder (. for the top), number, colour name, colour, size, file type.
show='
. 01 red #d62828 640x480 jpg
. 02 orange #f77f00 640x480 jpg
. 03 gold #e0b000 320x240 jpg
. 04 lime #5cb82e 640x480 png
a_spring 05 teal #138a8a 640x480 jpg
a_spring 06 royalblue #3b5fd9 640x480 jpg
a_spring 07 purple #7b2fa8 800x600 jpg
a_spring 08 deeppink #e8217a 640x480 jpg
a_spring 09 sienna #a0522d 640x480 png
a_spring 10 olive #7f8a12 640x480 jpg
a_spring 11 turquoise #1fbfb0 320x240 jpg
a_spring 12 navy #1c2a80 640x480 jpg
a_spring 13 orchid #c864c8 640x480 jpg
b_summer 14 crimson #b0102e 640x480 jpg
b_summer 15 darkorange #e86a00 800x600 jpg
b_summer 16 seagreen #2e8b57 640x480 png
b_summer 17 steelblue #4682b4 640x480 jpg
b_summer 18 indigo #4b0e8c 320x240 jpg
b_summer 19 tomato #ff5a3c 640x480 jpg
b_summer 20 yellowgreen #8cbf26 1024x768 jpg
b_summer 21 darkcyan #007a8b 640x480 jpg
b_summer 22 slateblue #6a5acd 640x480 png
c_autumn 23 maroon #801818 640x480 jpg
c_autumn 24 khaki #c8b45a 800x600 jpg
c_autumn 25 forestgreen #228b22 640x480 jpg
c_autumn 26 dodgerblue #1e90ff 640x480 gif
c_autumn 27 darkviolet #9400d3 320x240 jpg
c_autumn 28 coral #ff7050 640x480 jpg
c_autumn 29 goldenrod #b8860b 640x480 png
d_winter 30 cadetblue #4f8fa0 640x480 jpg
d_winter 31 violetred #c71585 800x600 jpg
d_winter 32 chocolate #c0601e 640x480 jpg
d_winter 33 darkolive #556b2f 320x240 jpg
d_winter 34 midnightblue #191970 640x480 png
d_winter 35 hotpink #ff5aaa 800x600 jpg
d_winter 36 slategray #3f5f5f 640x480 jpg
'

rm -rf "$pictures"
mkdir -p "$pictures"
while read -r folder number name colour size ext; do
  [ -n "$folder" ] || continue
  if [ "$folder" = . ]; then
    dir=$pictures
    label=pictures
  else
    dir=$pictures/$folder
    label=$folder
  fi
  mkdir -p "$dir"
  makePicture "$dir/${number}_$name.$ext" "$number" "$colour" "$label" "$size"
done <<<"$show"

echo "make_assets.sh: wrote $(find "$pictures" -type f | wc -l) demo pictures," \
  "$(du -sk "$demo" | cut -f1) KiB under demo/"
