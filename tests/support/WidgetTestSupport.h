#pragma once
#include <QApplication>

// A QApplication for the test programs that paint widgets offscreen (created on first use,
// before anything makes a plain QCoreApplication).
inline void EnsureWidgetApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "gpswisp-widget-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
