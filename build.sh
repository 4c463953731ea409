#!/usr/bin/env bash
# Set-up, build, run and test on Debian 12.
#   ./build.sh run    install what is missing, build, start the program
#   ./build.sh test   install what is missing, build, run every test
#   ./build.sh build  install what is missing, build
#   ./build.sh packages NAME...  install those Debian packages that are missing
#   ./build.sh package  install what is missing, build, make the portable archive (build/*.tar.gz)
# Installing needs root; as another user it uses sudo, or prints the command to run.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools libqt6opengl6-dev libgl-dev
          libsodium-dev libsecret-1-dev libfontconfig-dev libglib2.0-dev libxcb1-dev libxcb-damage0-dev fonts-noto-cjk fonts-liberation2 xvfb xauth
          locales g++-mingw-w64-x86-64 wine wine64 dbus-daemon gnome-keyring
          weston qt6-wayland xwayland xdotool x11-utils clang-format
          # run time: Qt's own texts (context menus, the boxes' buttons) in Chinese
          qt6-translations-l10n
          # test_look: dark themes reaching Qt through a platform theme, GTK's and qt6ct's
          qt6-gtk-platformtheme qt6ct
          # tests: the window system's own input (a wheel, a pen) fed to Qt as a platform does
          qt6-base-private-dev
          # tests: the desktop entries' checker; a window manager for one window per folder
          desktop-file-utils openbox
          # test_desktopproxy, test_proxy_e2e: GNOME's proxy schema
          gsettings-desktop-schemas)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" = 0 ]; then
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    elif command -v sudo >/dev/null; then
        sudo apt-get update -q
        sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    else
        echo "As root, run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

build() {
    install_missing "${packages[@]}"
    cmake --preset default >/dev/null
    cmake --build --preset default
}

case "${1:-run}" in
    build) build ;;
    packages)
        shift
        install_missing "$@"
        ;;
    run)
        build
        # The build says where it put the program.
        exec "$(<build/program-path)"
        ;;
    test)
        build
        ctest --preset default -j "$(nproc)"
        ;;
    package)
        build
        (cd build && cpack -G TGZ)
        ;;
    *)
        echo "usage: $0 run|test|build|package" >&2
        exit 2
        ;;
esac
