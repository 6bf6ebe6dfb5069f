#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Does nothing when all are present; fails loudly when one cannot be installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev fonts-noto-color-emoji
  libsqlite3-dev libsqlitecpp-dev
  nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libpugixml-dev
  libspdlog-dev libfmt-dev libsodium-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  python3 python3-openpyxl
  postgresql libpq-dev qt6-translations-l10n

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

echo "A instalar pacotes em falta: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "ERRO: não foi possível instalar: ${missing[*]}" >&2
  exit 1
fi

for p in "${missing[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "ERRO: o pacote $p não ficou instalado" >&2
    exit 1
  fi
done
