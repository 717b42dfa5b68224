// The main window's look: a dark style sheet (dark grey panels, light text, a blue accent for pressed
// buttons and slider handles), so that the picture stands out and the window reads well at night.
#pragma once

#include <QString>

QString MainFormStyleSheet();
