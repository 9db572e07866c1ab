#include "WindowsPlatform.h"

#include "WindowsNotifyIcon.h"
#include "WindowsRegional.h"
#include "WindowsShutdown.h"
#include "WindowsShutdownNotice.h"
#include "WindowsWindowPlacement.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

#include <windows.h>

#include <shellapi.h>

std::uint64_t WindowsTickCount::Milliseconds()
{
    return GetTickCount64();
}

std::optional<std::uint64_t> WindowsTickCount::AwakeMilliseconds()
{
    ULONGLONG hundredNs = 0;
    if (!QueryUnbiasedInterruptTime(&hundredNs))
        return std::nullopt;
    return hundredNs / 10'000u;
}

void WindowsSleepInhibitor::Hold()
{
    if (holding_)
        return;
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    holding_ = true;
}

void WindowsSleepInhibitor::Release()
{
    if (!holding_)
        return;
    SetThreadExecutionState(ES_CONTINUOUS);
    holding_ = false;
}

bool RegionalChangeFilter::nativeEventFilter(const QByteArray &eventType, void *message,
                                             qintptr *result)
{
    // The window procedure's pass only (see WindowsNotifyIcon::nativeEventFilter).
    if (eventType != "windows_generic_MSG" || !result)
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    // Sent to each of the program's top-level windows, so the settings are read again
    // once for each: a few dozen look-ups, nothing the user would notice.
    if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
        wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam), L"intl") == 0)
        regional_.Reload();
    return false; // Qt and the windows still see it
}

bool SessionEndReason::nativeEventFilter(const QByteArray &eventType, void *message,
                                         qintptr *result)
{
    // The window procedure's pass only (see WindowsNotifyIcon::nativeEventFilter), and
    // not the pass of the call below.
    if (eventType != "windows_generic_MSG" || !result || asking_)
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_QUERYENDSESSION)
        return false;
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(msg->hwnd, GWLP_WNDPROC));
    if (!procedure)
        return false;
    // Qt asks inside its own handling of the message, which returns with the answer: it
    // runs here, between the reason's creation and its end.
    asking_ = true;
    create_(msg->hwnd, L"等待确认退出");
    *result = CallWindowProcW(procedure, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    destroy_(msg->hwnd);
    asking_ = false;
    return true;
}

namespace {

class WindowsBeep final : public Beep
{
public:
    void MessageBeep() override { ::MessageBeep(MB_OK); }
};

class ShellBrowser final : public BrowserLauncher
{
public:
    void OpenUrl(const QString &url) override
    {
        // The user's default browser for the address; a failure is not reported.
        const std::wstring address = url.toStdWString();
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

} // namespace

struct WindowsPlatform::Impl
{
    WindowsTickCount tickCount;
    SystemClock clock;
    WindowsRegionalSettings regional;
    RegionalChangeFilter regionalChange{regional};
    // The shared Qt box: it blocks exactly the windows visible when it opened, which
    // the system's box, disabling only its owner, does not.
    QtMessageBoxes boxes;
    MessageBoxErrorBox errorBox{boxes};
    WindowsBeep beep;
    ShellBrowser browser;
    WindowsNotifyIcon notifyIcon;
    ShutdownCalls shutdownCalls;
    WindowsShutdown shutdown{shutdownCalls};
    WindowsSleepInhibitor sleepInhibitor;
    WindowsShutdownNotice shutdownNotice;
    WindowsWindowPlacement placement;
    SessionEndReason sessionEndReason;
};

WindowsPlatform::WindowsPlatform() : impl_(std::make_unique<Impl>())
{
    QCoreApplication::instance()->installNativeEventFilter(&impl_->regionalChange);
    QCoreApplication::instance()->installNativeEventFilter(&impl_->sessionEndReason);
    services_ = ServicesOf(*impl_);
}

WindowsPlatform::~WindowsPlatform()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(&impl_->sessionEndReason);
        QCoreApplication::instance()->removeNativeEventFilter(&impl_->regionalChange);
    }
}

void SystemPlatform::PrepareApplication()
{
    // The manifest makes the process per-monitor DPI aware before any code runs, and
    // Qt's Windows plugin is so by default; nothing to set here.
}

std::unique_ptr<SystemPlatform> SystemPlatform::Create()
{
    // The classic common-controls look on every Windows, the one the form was laid out
    // for: Qt would pick its Windows 11 style on Windows 11, whose larger paddings do
    // not fit the fixed geometry (and which the static Qt leaves out).
    const QString style = QStringLiteral("windowsvista");
    if (QApplication::style()->name() != style && QApplication::setStyle(style)) {
        // A new style takes the platform's fonts for menus, message boxes and the like
        // again: the program's own font stays the font of every widget.
        QApplication::setFont(QApplication::font());
    }
    return std::make_unique<WindowsPlatform>();
}

QImage SystemPlatform::ExecutableIconImage(int side)
{
    // Windows picks the nearest of the .ico's pictures and scales it if need be.
    const auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                    IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    if (!icon)
        return {};
    QImage image = QImage::fromHICON(icon);
    DestroyIcon(icon);
    return image;
}
