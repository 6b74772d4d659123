// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/webpage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <emscripten.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace {

// clang-format off
EM_JS_DEPS(lepetaika_page, "$UTF8ToString,$stringToNewUTF8");

EM_JS(char *, page_language, (), {
    return stringToNewUTF8(document.documentElement.lang || "ru");
});

EM_JS(double, page_scale_to_fit, (int width, int height), {
    return Math.min(window.innerWidth / width, window.innerHeight / height);
});

// Tells the page that the game waits for the gesture; it calls back, from its event loop, once
// there was one (data/web/index.html).
EM_JS(void, page_when_gestured, (), {
    globalThis.lepetaikaPage.whenGestured(() => _lepetaika_first_gesture());
});
// Marks on the page's timeline, for the benchmark.
EM_JS(void, page_mark, (const char *name), {
    performance.mark(UTF8ToString(name));
});
// clang-format on

// What starts the lesson, kept until the gesture.
std::function<void()> startOnGesture;

class CornerKeeper : public QObject
{
public:
    explicit CornerKeeper(QWidget &child)
        : QObject(&child), m_child(child),
          m_margin(child.parentWidget()->rect().bottomRight() - child.geometry().bottomRight())
    {
        child.parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_child.parentWidget() && event->type() == QEvent::Resize) {
            const QPoint corner = m_child.parentWidget()->rect().bottomRight() - m_margin;
            m_child.move(corner - QPoint(m_child.width() - 1, m_child.height() - 1));
        }
        return false;
    }

private:
    QWidget &m_child;
    QPoint m_margin;
};

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void lepetaika_first_gesture()
{
    // Once: the lesson starts now, its clock counting from this moment.
    if (const auto start = std::exchange(startOnGesture, nullptr)) {
        start();
        page_mark("lepetaika-started");
    }
}

namespace page {

QLocale language()
{
    char *name = page_language();
    const QLocale locale(QString::fromUtf8(name));
    std::free(name);
    return locale;
}

void scaleToFit(QSize designed)
{
    const double factor = page_scale_to_fit(designed.width(), designed.height());
    if (factor > 0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(factor, 'f', 3));
}

void show(QWidget &window)
{
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.show();
}

void keepInCorner(QWidget &child)
{
    new CornerKeeper(child);
}

void holdUntilFirstGesture(std::function<void()> start)
{
    startOnGesture = std::move(start);
    page_when_gestured();
}

} // namespace page
