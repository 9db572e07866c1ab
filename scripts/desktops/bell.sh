#!/usr/bin/env bash
# The countdown's bell on a real desktop (bell.py), for the desktop scripts to call
# inside their root. Rows (ROW|...) on standard output, everything else on standard error.
#   bell.sh --packages                  the Debian packages it needs, one a line
#   bell.sh gnome|plasma OUT [--only wayland|x11]
#                                       its own sessions of that desktop, one case each
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --packages ]; then
    # A private sound server with a null sink where the session has none, its client,
    # and what the program plays through it: the sound theme's bell.
    printf '%s\n' pulseaudio pulseaudio-utils libcanberra0 libcanberra-pulse \
        sound-theme-freedesktop
    exit 0
fi
exec python3 "$here/bell.py" "$@"
