# Debian packages the build and the tests need (the fonts are the faces the
# text tests measure and draw; lua5.4 is the yardstick that
# bench/eval_bench measures the evaluator against; SDL2 shows the desktop
# window and plays sound, libavcodec decodes MACE sound, libavformat,
# libswscale and libswresample with it play external movies, and the desktop
# test runs it under Xvfb, driven by xdotool and read back with xwd
# (x11-apps); cairo makes printed pages and CUPS's lp (cups-client) takes the jobs, and the
# printing tests rasterise a PDF with pdftoppm (poppler-utils); Help opens
# its pages in the desktop's browser through xdg-open (xdg-utils); ccache keeps a developer's
# rebuilds short, while a fresh clone on a fresh machine gains nothing from
# it; lld links in a third of the default linker's time); sourced by tools/test and tools/run.
# Installs only what is missing, as root or through sudo.
korvana_install_deps() {
  local packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libelf-dev libffi-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 lua5.4 libsdl2-dev libx11-dev libavcodec-dev libavformat-dev libswscale-dev libswresample-dev xvfb xdotool x11-apps ccache lld libcairo2-dev cups-client poppler-utils xdg-utils)
  local missing=()
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
