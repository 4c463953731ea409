#!/usr/bin/env bash
# Set-up, build, run and test on Debian 12.
#   ./build.sh run    install what building and running need, build the program, start it
#   ./build.sh test   install what is missing of every list below, build everything, run every test
#   ./build.sh build  install what is missing of every list, build everything
#   ./build.sh package  the same, then make the portable archive (build/*.tar.gz)
#   ./build.sh packages NAME...  install those Debian packages that are missing
#   ./build.sh list [build|runtime|tests|kde|windows|bench]  print a list below (all of them)
# Installing needs root; as another user it uses sudo, or prints the command to run.
set -euo pipefail
cd "$(dirname "$0")"

# One list per purpose, each package named once, in the first list that needs it.
# `run` installs build and runtime only: add a package there only when the program itself needs
# it to build or to run, else to the list of what needs it.

# Building the program: compiler, CMake, Qt, the libraries it links.
build_packages=(cmake ninja-build g++ pkg-config
                qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools libqt6opengl6-dev libgl-dev
                libsodium-dev libsecret-1-dev libfontconfig-dev
                # GIO, for GNOME's proxy setting
                libglib2.0-dev
                # a Wayland compositor told the window's fixed size past Qt: the protocol's
                # description, its client library, Qt's native interface
                libwayland-dev wayland-protocols qt6-base-private-dev)

# Running it, on this machine or from the archive on another Debian 12: the README's run-time
# list, word for word (tests/check-package-lists.sh compares them).
runtime_packages=(libqt6webenginewidgets6 libqt6webenginecore6-bin libsodium23 libsecret-1-0
                  fonts-noto-cjk fonts-liberation2
                  # Qt's own texts (context menus, the boxes' buttons) in Chinese
                  qt6-translations-l10n
                  xwayland qt6-wayland)

# The tests: X servers and compositors, session bus and keyring, locales, the format check.
test_packages=(xvfb xauth locales dbus-daemon gnome-keyring weston xdotool x11-utils clang-format
               # the X tools they build, and test_first_frame_e2e's (and bench_startup's) Damage
               libxcb1-dev libxcb-damage0-dev
               # test_look: dark themes reaching Qt through a platform theme, GTK's and qt6ct's
               qt6-gtk-platformtheme qt6ct
               # the desktop entries' checker; a window manager for one window per folder
               desktop-file-utils openbox
               # test_desktops_e2e: Debian's GNOME, headless, and its accessibility bus
               gnome-shell at-spi2-core
               # GNOME's proxy schema, for test_desktopproxy and test_proxy_e2e
               gsettings-desktop-schemas
               # test_desktops_e2e's client of KDE's fake-input protocol: the protocol's
               # description (the Wayland client library is the build's)
               plasma-wayland-protocols)

# test_desktops_e2e's KDE: its compositor and its title bars, without Debian's recommendations,
# which would add the whole Plasma desktop (some 580 packages more).
kde_packages=(kwin-wayland kwin-style-breeze)

# The Windows code of storage/ cross-compiled and its tests run under Wine.
windows_packages=(g++-mingw-w64-x86-64 wine wine64)

# The benchmarks (bench/) run on the tests' X server, bus and keyring; here what they add:
# the fresh Debian root of bench/fresh-debian.sh.
bench_packages=(debootstrap)

list() {
    case $1 in
        build) echo "${build_packages[@]}" ;;
        runtime) echo "${runtime_packages[@]}" ;;
        tests) echo "${test_packages[@]}" ;;
        kde) echo "${kde_packages[@]}" ;;
        windows) echo "${windows_packages[@]}" ;;
        bench) echo "${bench_packages[@]}" ;;
        *) echo "no list $1: build, runtime, tests, kde, windows, bench" >&2; exit 2 ;;
    esac
}

# install_missing [--no-recommends] NAME...: the program's lists are complete as they stand, so
# they come without Debian's recommendations (a GTK theme, systemd, ...); the tools of the other
# lists with them, as their users expect them.
install_missing() {
    local options=()
    if [ "${1:-}" = --no-recommends ]; then options+=(--no-install-recommends); shift; fi
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" != 0 ]; then
        command -v sudo >/dev/null || { echo "As root, run: apt-get install ${options[*]:+${options[*]} }${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q -o DPkg::Lock::Timeout=900 "${options[@]}" "${missing[@]}"
}

# The program and its folder in the build tree (build/quillmere, build/config/). A first run
# configures the tree without the tests, whose targets need the tests' packages; the tree stays,
# and `test` later adds the tests to it.
build_program() {
    install_missing --no-recommends "${build_packages[@]}" "${runtime_packages[@]}"
    [ -f build/build.ninja ] || cmake --preset default -DBUILD_TESTING=OFF >/dev/null
    cmake --build --preset default --target quillmere_build_folder
}

# Everything, tests and benchmarks too. Configured again each time: the tools just installed
# (the cross compiler, Wine) are looked for there.
build_all() {
    install_missing --no-recommends "${build_packages[@]}" "${runtime_packages[@]}"
    install_missing "${test_packages[@]}" "${windows_packages[@]}" "${bench_packages[@]}"
    install_missing --no-recommends "${kde_packages[@]}"
    cmake --preset default -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset default
}

case "${1:-run}" in
    build) build_all ;;
    packages)
        shift
        install_missing "$@"
        ;;
    list)
        if [ $# -gt 1 ]; then
            list "$2"
        else
            for name in build runtime tests kde windows bench; do echo "$name: $(list $name)"; done
        fi
        ;;
    run)
        build_program
        # The build says where it put the program.
        exec "$(<build/program-path)"
        ;;
    test)
        build_all
        ctest --preset default -j "$(nproc)"
        ;;
    package)
        build_all
        (cd build && cpack -G TGZ)
        ;;
    *)
        echo "usage: $0 run|test|build|package|packages NAME...|list [NAME]" >&2
        exit 2
        ;;
esac
