# Sourced by scripts/setup and scripts/setup-arm: how they run apt as root.

# Runs a command as root: directly when root, else through sudo; without sudo it says so and
# stops the script, naming what it could not install.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "$(basename "$0"): installing needs root, and sudo is not installed." >&2
        echo "Run it as root, or install these packages first: ${missing[*]:-}" >&2
        exit 1
    fi
}

# apt-get that waits (up to 10 minutes) for another apt or dpkg holding the lock instead of
# failing at once.
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}
