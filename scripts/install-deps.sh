#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Run as root (or through sudo); does nothing for packages already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libpng-dev libfftw3-dev
  libx11-dev libxtst-dev xvfb xauth
  jackd2 libjack-jackd2-dev libasound2-dev
  clang libclang-rt-14-dev clang-format
  lv2-dev liblilv-dev lilv-utils sordi ardour
  qemu-user  # a processor without AVX, emulated, for the baseline build's test
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to allow real-time scheduling; the tests need none.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
