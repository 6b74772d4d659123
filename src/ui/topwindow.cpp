// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/topwindow.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#if !defined(Q_OS_WIN) && !defined(Q_OS_WASM)
#include <xcb/xproto.h>
#endif

#include <algorithm>

namespace Lepetaika {

namespace TopWindow {

void placeOnScreen(QWidget *window, QPoint designed)
{
    const QScreen *screen = window->screen();
    if (!screen) {
        window->move(designed);
        return;
    }
    const QRect room = screen->availableGeometry();
    // The frame, where the window system has told it already; the client area otherwise.
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(window->size().boundedTo(room.size() - frame));
    const QSize size = window->size() + frame;
    const int x = std::max(room.left(), std::min(designed.x(), room.right() + 1 - size.width()));
    const int y = std::max(room.top(), std::min(designed.y(), room.bottom() + 1 - size.height()));
    window->move(x, y);
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_WASM)
namespace {

class DestroyWatch : public QAbstractNativeEventFilter
{
public:
    explicit DestroyWatch(QWidget *window) : m_window(window) { }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || !m_window)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        // Only ours while Qt still holds it: when Qt destroys it itself, the widget has let go.
        if (m_window->internalWinId()
            && destroyed->window == xcb_window_t(m_window->internalWinId()))
            QCoreApplication::quit();
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void quitWhenDestroyedFromOutside(QWidget *window)
{
    // Lives as long as the application, which owns no filter: freed with it.
    auto *watch = new DestroyWatch(window);
    QCoreApplication::instance()->installNativeEventFilter(watch);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [watch] { delete watch; });
}
#else
void quitWhenDestroyedFromOutside(QWidget *)
{
    // Windows destroys a window only through its owner's thread: Qt sees it and closes it; in
    // a browser only the page itself can.
}
#endif

} // namespace TopWindow

} // namespace Lepetaika
