/*
 * Keeps one language hook in a function-local static and calls it only for non-null forms.
 */
#include "ui/FormLanguageHook.h"

namespace {
TFormLanguageHook& Hook() {
  static TFormLanguageHook hook;
  return hook;
}
}  // namespace

void SetFormLanguageHook(TFormLanguageHook hook) {
  Hook() = std::move(hook);
}

void ApplyFormLanguage(QWidget* form) {
  if (form != nullptr && Hook()) Hook()(form);
}
