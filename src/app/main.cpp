/*
 * Entry point: passes argc and argv to RunGpsWisp and returns its exit code.
 */
#include <QApplication>

#include "gui/MainWindow.h"
#include "gui/CommandLine.h"

int main(int argc, char** argv) {
    return RunGpsWisp(argc, argv);
}
