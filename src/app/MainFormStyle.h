// The main window's look: a dark style sheet in the spirit of the original style book (dark grey
// panels, light text, a blue accent for pressed buttons and slider handles).
#pragma once

#include <QString>

QString MainFormStyleSheet();
