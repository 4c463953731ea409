#pragma once

#include <functional>

class TForm4;

namespace app {

// The program from start to end. main() runs it, and so does the start-up benchmark, which is
// handed the main window once it is made and before it is shown.
int runProgram(int &argc, char **argv, const std::function<void(TForm4 &)> &made = {});

} // namespace app
