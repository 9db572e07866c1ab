#pragma once

#include "platform/SleepInhibitor.h"
#include "platform/SystemPlatform.h"

#include <QAbstractNativeEventFilter>

#include <windows.h>

#include <memory>

// The milliseconds since Windows started, in 64 bits: no wrap after 49.7 days.
class WindowsTickCount final : public TickCount
{
public:
    std::uint64_t Milliseconds() override;
    // The interrupt time without its bias: it stands still while the machine sleeps.
    std::optional<std::uint64_t> AwakeMilliseconds() override;
};

// While a shutdown is armed, Windows does not put the machine to sleep on its own
// (the user still can); SetThreadExecutionState, so the GUI thread holds and releases.
class WindowsSleepInhibitor final : public SleepInhibitor
{
public:
    ~WindowsSleepInhibitor() override { Release(); }
    void Hold() override;
    void Release() override;
    bool Holding() const { return holding_; }

private:
    bool holding_ = false;
};

// Calls back when Windows announces a change of the regional settings
// (WM_SETTINGCHANGE with "intl").
class RegionalChangeFilter final : public QAbstractNativeEventFilter
{
public:
    explicit RegionalChangeFilter(RegionalSettingsSource &regional) : regional_(regional) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    RegionalSettingsSource &regional_;
};

// While the close question is open at the session's end, Windows's list of the programs
// that hold the end up names this one, and why ("等待确认退出"): the reason is set on the
// window that Windows asked (WM_QUERYENDSESSION) for as long as Qt's handling of the
// message, in which the question is asked, runs.
class SessionEndReason final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy, for tests to record.
    using CreateCall = BOOL (*)(HWND window, LPCWSTR reason);
    using DestroyCall = BOOL (*)(HWND window);
    void SetCalls(CreateCall create, DestroyCall destroy)
    {
        create_ = create;
        destroy_ = destroy;
    }

private:
    CreateCall create_ = ShutdownBlockReasonCreate;
    DestroyCall destroy_ = ShutdownBlockReasonDestroy;
    bool asking_ = false;
};

// The services as they are realised on Windows.
class WindowsPlatform final : public SystemPlatform
{
public:
    WindowsPlatform();
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform &) = delete;
    WindowsPlatform &operator=(const WindowsPlatform &) = delete;

    Platform &Services() override { return services_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Platform services_;
};
