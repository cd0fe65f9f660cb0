#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by run.sh and test.sh; needs root (or sudo) only when something must be installed.
set -euo pipefail

SORVANE_PACKAGES=(
    g++ cmake ninja-build pkg-config dpkg-dev googletest libgtest-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n
    libqpdf-dev libdeflate-dev libisal-dev
    libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
    libfreetype-dev libjpeg-dev zlib1g-dev libpng-dev libbrotli-dev libharfbuzz0b
    fonts-dejavu-core xvfb xauth
    desktop-file-utils appstream bash-completion zsh man-db file
    qpdf poppler-utils mupdf-tools python3
)

ensure_packages()
{
    local missing=()
    local package
    for package in "${SORVANE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
