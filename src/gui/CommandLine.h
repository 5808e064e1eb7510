#pragma once

// Program entry: the headless modes, or the window (optionally on a simulated receiver).
int RunGpsWisp(int argc, char** argv);
