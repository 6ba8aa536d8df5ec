# The scripts' own locale, whatever the caller's (a minimal container sets none):
# UTF-8, so that file names outside ASCII pass unchanged, also through Wine, which
# maps them through the locale. C.UTF-8 comes with Debian's C library itself.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# And the system's search path where the caller exports none (env -i): bash then
# looks commands up in a default of its own without passing it on, and cmake,
# which finds its own files through the path, stops.
if [[ "$(declare -p PATH 2>/dev/null)" != "declare -x"* ]]; then
    export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
fi

# Installs the Debian packages given as arguments that are not installed yet.
# Runs `apt-get update` once, and only when something is missing.
install_missing() {
    local missing=()
    local package
    for package in "$@"; do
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

# The library alone: what the README's recipe needs.
LIBRARY_PACKAGES=(cmake g++ make nlohmann-json3-dev)
# Everything the project's own builds use: tests, benchmarks, the example.
BUILD_PACKAGES=("${LIBRARY_PACKAGES[@]}" ninja-build libgtest-dev libbenchmark-dev)
# What scripts/test needs beyond that: clang for the fuzz targets and for hosts
# built with it, pkg-config for the pkg-config check.
TEST_PACKAGES=(clang libclang-rt-14-dev pkgconf)

# The cross build for Windows x64 and Wine to run it (scripts/test-windows).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest)
