// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/webpage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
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

// Calls back once, at the first gesture, from inside the browser's own event handler.
EM_JS(void, page_on_first_gesture, (), {
    const types = ["pointerdown", "touchend", "keydown"];
    const once = () => {
        for (const type of types)
            document.removeEventListener(type, once, { capture: true });
        _lepetaika_first_gesture();
    };
    for (const type of types)
        document.addEventListener(type, once, { capture: true });
});
// Marks on the page's timeline, for the benchmark.
EM_JS(void, page_mark, (const char *name), {
    performance.mark(UTF8ToString(name));
});
// clang-format on

// The prompt over the window, the size of the window, until the first gesture.
class StartPrompt : public QWidget
{
public:
    StartPrompt(QWidget &window, std::function<void()> start)
        : QWidget(&window), m_start(std::move(start))
    {
        setGeometry(window.rect());
        window.installEventFilter(this);
    }

    // The lesson starts now, its timers counting from this moment.
    void begin()
    {
        deleteLater();
        hide();
        m_start();
        page_mark("lepetaika-started");
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        QFont big = font();
        big.setPixelSize(std::max(12, height() / 9));
        painter.setFont(big);
        // Grey, so that neither of the letters' colours is on the page before the lesson starts.
        painter.setPen(QColor(64, 64, 64));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         QCoreApplication::translate("StartPrompt", "Tap to start"));
        if (!m_shown) {
            m_shown = true;
            page_mark("lepetaika-prompt");
        }
    }

private:
    std::function<void()> m_start;
    bool m_shown = false;
};

QPointer<StartPrompt> waitingPrompt;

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
    if (waitingPrompt)
        waitingPrompt->begin();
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

void holdUntilFirstGesture(QWidget &window, std::function<void()> start)
{
    waitingPrompt = new StartPrompt(window, std::move(start));
    waitingPrompt->show();
    page_on_first_gesture();
}

} // namespace page
