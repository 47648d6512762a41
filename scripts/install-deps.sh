#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
  qtscript5-dev qtdeclarative5-dev qml-module-qtquick2 libqt5quickwidgets5
  qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtquick-window2
  qtwebengine5-dev
  qtkeychain-qt5-dev
  zlib1g-dev
  libudev-dev
  libbenchmark-dev
  libsqlite3-dev
  python3-can python3-canmatrix
  python3-scapy
  protobuf-compiler libprotobuf-dev python3-protobuf
  libpcap-dev tshark
  socat netcat-openbsd python3-serial
  libqt5serialport5-dev
  libqwt-qt5-dev libeigen3-dev
  qml-module-qtcharts qml-module-qtdatavisualization qml-module-qtquick-controls2
  canmatrix-utils python3-lxml
  poppler-utils
  qtdeclarative5-dev-tools
  srecord python3-intelhex
  gpsd gpsd-clients qtpositioning5-dev libqt5positioning5-plugins
  libqt5charts5-dev libqt5datavisualization5-dev
  xvfb xauth libgl1-mesa-dri python3-numpy python3-pil
  mosquitto mosquitto-clients libpaho-mqttpp-dev libpaho-mqtt-dev
  qtmultimedia5-dev libqt5multimedia5-plugins libsamplerate0-dev pulseaudio sox
  qtconnectivity5-dev python3-dbusmock dbus
  libusb-1.0-0-dev
  libopencv-dev python3-opencv ffmpeg
  python3-skimage fonts-dejavu-core
  libquazip5-dev aravis-tools
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev gstreamer1.0-plugins-base
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-good
  python3-pyftpdlib curl iproute2
  octave
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
