// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <utility>

// Creates a form the way the application creates its main window: the form is built with its
// controls and timers, `reference` is pointed at it, and only then does its creation handler
// FormCreate run, so that whatever the handler calls already finds the form there.
template<typename Form, typename... Args>
std::unique_ptr<Form> CreateForm(Form *&reference, Args &&...args)
{
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    reference = form.get();
    form->FormCreate();
    return form;
}
