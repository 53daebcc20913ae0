/*
 * Keeps the one installed main-window link in a file-scope pointer; Install replaces it and
 * Current returns it.
 */
#include "MainWindowLink.h"

namespace {
TMainWindowLink *g_MainWindow = nullptr;
}

TMainWindowLink *TMainWindowLink::Current()
{
    return g_MainWindow;
}

void TMainWindowLink::Install(TMainWindowLink *_MainWindow)
{
    g_MainWindow = _MainWindow;
}
