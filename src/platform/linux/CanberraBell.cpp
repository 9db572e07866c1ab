#include "CanberraBell.h"

#include <canberra.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

struct CanberraBell::State
{
    std::mutex mutex;
    std::condition_variable wake;
    bool wanted = false;
    bool stopping = false;
    bool busy = false; // in a call to the sound server
    std::string applicationName;
    std::string applicationId;
    CanberraBell::SettingsSource settings;
    std::thread worker;
};

namespace {

// libcanberra, loaded at the first bell on the bell's thread: a program that never
// needs it (X11, a compositor with a bell) does not carry it and its codecs from the
// start, and where it is not installed the bell is silent. Null where it is missing.
struct Canberra
{
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_set_driver) setDriver = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play) play = nullptr;

    static const Canberra *Load()
    {
        static const Canberra *loaded = []() -> const Canberra * {
            static Canberra c;
            void *lib = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!lib)
                return nullptr;
            c.create = reinterpret_cast<decltype(c.create)>(dlsym(lib, "ca_context_create"));
            c.destroy = reinterpret_cast<decltype(c.destroy)>(dlsym(lib, "ca_context_destroy"));
            c.setDriver =
                reinterpret_cast<decltype(c.setDriver)>(dlsym(lib, "ca_context_set_driver"));
            c.changeProps =
                reinterpret_cast<decltype(c.changeProps)>(dlsym(lib, "ca_context_change_props"));
            c.open = reinterpret_cast<decltype(c.open)>(dlsym(lib, "ca_context_open"));
            c.play = reinterpret_cast<decltype(c.play)>(dlsym(lib, "ca_context_play"));
            const bool complete =
                c.create && c.destroy && c.setDriver && c.changeProps && c.open && c.play;
            return complete ? &c : nullptr;
        }();
        return loaded;
    }
};

// The connection is made at the first bell and kept; one that failed is tried again at
// the next (the sound server may have come up meanwhile).
void Work(const std::shared_ptr<CanberraBell::State> &state)
{
    ca_context *context = nullptr;
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->wanted || state->stopping; });
        if (state->stopping)
            break;
        state->wanted = false; // bells asked for while one starts make that one
        state->busy = true;
        lock.unlock();

        const DesktopSoundSettings desktop =
            state->settings ? state->settings() : DesktopSoundSettings{};
        const std::string &theme = desktop.theme;

        const Canberra *ca = desktop.eventSounds ? Canberra::Load() : nullptr;
        if (ca && !context && ca->create(&context) == CA_SUCCESS) {
            // The sound server only (PulseAudio, or PipeWire's PulseAudio service): the
            // other drivers would open the sound card behind the desktop's back, and
            // ALSA writes its complaints to stderr.
            if (ca->setDriver(context, "pulse") != CA_SUCCESS ||
                ca->changeProps(context, CA_PROP_APPLICATION_NAME, state->applicationName.c_str(),
                                CA_PROP_APPLICATION_ID, state->applicationId.c_str(),
                                CA_PROP_APPLICATION_ICON_NAME, state->applicationId.c_str(),
                                nullptr) != CA_SUCCESS ||
                ca->open(context) != CA_SUCCESS) {
                ca->destroy(context);
                context = nullptr;
            }
        }
        if (ca && context) {
            // Volatile: the server may keep the sample for the next bell and drop it
            // when it needs the room.
            ca->play(context, 0, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
                     "Bell", CA_PROP_CANBERRA_CACHE_CONTROL, "volatile",
                     CA_PROP_CANBERRA_XDG_THEME_NAME, theme.empty() ? "freedesktop" : theme.c_str(),
                     nullptr);
        }

        lock.lock();
        state->busy = false;
        state->wake.notify_all();
    }
    lock.unlock();
    if (context)
        Canberra::Load()->destroy(context);
}

} // namespace

CanberraBell::CanberraBell(const std::string &applicationName, const std::string &applicationId,
                           SettingsSource settings)
    : state_(std::make_shared<State>())
{
    state_->applicationName = applicationName;
    state_->applicationId = applicationId;
    state_->settings = std::move(settings);
}

CanberraBell::~CanberraBell()
{
    std::unique_lock lock(state_->mutex);
    if (!state_->worker.joinable())
        return;
    state_->stopping = true;
    state_->wake.notify_one();
    // A bell that is starting gets a moment to finish; a sound server that does not
    // answer must not hold up the program's exit: the thread then ends on its own, with
    // the state it shares.
    using namespace std::chrono_literals;
    const bool busy = !state_->wake.wait_for(lock, 1s, [this] { return !state_->busy; });
    lock.unlock();
    if (busy)
        state_->worker.detach();
    else
        state_->worker.join();
}

void CanberraBell::Play()
{
    const std::lock_guard lock(state_->mutex);
    if (!state_->worker.joinable())
        state_->worker = std::thread(Work, state_);
    state_->wanted = true;
    state_->wake.notify_one();
}
