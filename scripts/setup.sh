#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (run as root, or with sudo available).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libxml2-dev libminizip-dev zlib1g-dev libjpeg62-turbo-dev \
  libfontconfig-dev fontconfig fonts-dejavu-core locales \
  libgtk-3-dev libxtst-dev xvfb xauth \
  clang libclang-rt-14-dev llvm python3
# The number-format tests also run under a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
  $SUDO locale-gen
fi
