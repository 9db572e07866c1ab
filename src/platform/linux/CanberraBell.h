#pragma once

#include "DBusSoundSettings.h"

#include <functional>
#include <memory>
#include <string>

// The desktop sound theme's bell event ("bell-window-system"), played through the
// sound server with libcanberra. Everything that talks to the sound server (connecting
// to it, finding the sound, starting the stream) happens on a thread of its own, so
// Play() returns at once. Without a sound server or without the sound, nothing is heard
// and nothing is said.
class CanberraBell
{
public:
    // The names the sound server shows for the program's streams (application.name,
    // application.id, which is also the icon's name), and where the desktop's choices
    // (the theme, event sounds on or off) are read before each bell, on the bell's own
    // thread, so that a change applies at once.
    using SettingsSource = std::function<DesktopSoundSettings()>;
    CanberraBell(const std::string &applicationName, const std::string &applicationId,
                 SettingsSource settings);
    ~CanberraBell();
    CanberraBell(const CanberraBell &) = delete;
    CanberraBell &operator=(const CanberraBell &) = delete;

    void Play();

    struct State;

private:
    std::shared_ptr<State> state_;
};
