#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the program: Debian
# packages through apt-get (as root or through sudo) and the front end's npm packages through
# npm ci. Each step runs only when something is missing, so a second run is quick.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build pkg-config python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libx11-dev libbrotli-dev nlohmann-json3-dev
  libgdk-pixbuf-2.0-dev
  libgtest-dev libgmock-dev
  # media generation
  ffmpeg sox espeak-ng libjpeg-turbo-progs imagemagick
  # playing media in the web view
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-gl
  # fonts for Latin and Japanese text
  fonts-dejavu-core fonts-noto-cjk
  # end-to-end tests: X server, window manager, WebDriver, X tools
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils webkit2gtk-driver
  # the plugins' desktop tests: keys pressed through XTest, a private session bus
  libxtst-dev dbus-daemon
  # packages: building (file finds the executables for dpkg-shlibdeps, rpm brings rpmbuild)
  # and checking them
  file rpm lintian desktop-file-utils
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or later is needed for the front end (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

# npm ci again only when the lock file changed since the last install.
frontend="$here/frontend"
stamp="$frontend/node_modules/.installed-lock.sha256"
lock_hash=$(sha256sum "$frontend/package-lock.json" | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
  echo "Installing the front end's npm packages"
  (cd "$frontend" && npm ci --ignore-scripts --no-audit --no-fund)
  echo "$lock_hash" > "$stamp"
fi
