#pragma once

#include <string>

// What the desktop has chosen for event sounds.
struct DesktopSoundSettings
{
    std::string theme; // the sound theme's name; empty: the freedesktop default
    bool eventSounds = true;
};

// Reads them from the desktop portal's settings (GNOME's org.gnome.desktop.sound
// theme-name and event-sounds, else the Plasma theme in kdeglobals' Sounds group), as
// GTK programs on Wayland read them; what the portal does not answer keeps its default.
// Waits for the answers (at most half a second each): for a thread other than the GUI's.
DesktopSoundSettings ReadDesktopSoundSettings();
