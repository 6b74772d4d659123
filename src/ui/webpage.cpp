// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/webpage.h"

#include <QCoreApplication>
#include <QWidget>

#include <emscripten.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace Lepetaika {

namespace {

// clang-format off
EM_JS_DEPS(lepetaika_page, "$UTF8ToString,$stringToNewUTF8");

EM_JS(char *, page_language, (), {
    return stringToNewUTF8(document.documentElement.lang || "ru");
});

// Names the button that Qt for WebAssembly adds for screen readers, which Qt names in English, in
// the page's language: now, and whenever Qt adds it again. Qt keeps it in its screen's shadow
// tree, which the page's own mutations do not show.
EM_JS(void, page_name_screen_reader_button, (const char *english, const char *named), {
    const from = UTF8ToString(english), to = UTF8ToString(named);
    const watched = new WeakSet();
    const observer = new MutationObserver(() => rename(document));
    const rename = root => {
        if (!watched.has(root)) {
            watched.add(root);
            observer.observe(root, { childList: true, subtree: true });
        }
        for (const element of root.querySelectorAll("*")) {
            if (element.shadowRoot)
                rename(element.shadowRoot);
            if (element.localName === "button" && element.textContent === from)
                element.textContent = to;
        }
    };
    rename(document);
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

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void lepetaika_first_gesture()
{
    // Once: the lesson starts now, its clock counting from this moment.
    if (const auto start = std::exchange(startOnGesture, nullptr)) {
        start();
        page_mark("lepetaika-started");
    }
}

namespace WebPage {

QLocale language()
{
    char *name = page_language();
    const QLocale locale(QString::fromUtf8(name));
    std::free(name);
    return locale;
}

void show(QWidget &window)
{
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.show();
    page_name_screen_reader_button(
        "Enable Screen Reader",
        QCoreApplication::translate("WebPage", "Enable Screen Reader").toUtf8().constData());
}

void holdUntilFirstGesture(std::function<void()> start)
{
    startOnGesture = std::move(start);
    page_when_gestured();
}

} // namespace WebPage

} // namespace Lepetaika
