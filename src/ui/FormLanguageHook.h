// The interface language reaches the windows of this library through one hook: the list dialog and
// the toast window call ApplyFormLanguage as they are built, and the language translator (which
// lives above this library) installs the hook that applies the active language to them.
#pragma once

#include <functional>

class QWidget;

using TFormLanguageHook = std::function<void(QWidget* form)>;

// Replaces the hook; an empty function removes it.
void SetFormLanguageHook(TFormLanguageHook hook);
// Applies the active language to `form` when a hook is installed; otherwise nothing.
void ApplyFormLanguage(QWidget* form);
