#pragma once
// The program's life from building the window to the exit code:
//  1. the window is built: Timer1 armed (no ticks yet), ExcelApplication1 connected;
//     a failed connection shows "Application Error" and ends with exit code 1, the
//     window never shown;
//  2. FormCreate under the general error display; then the window is shown and the
//     200 ms ticks begin;
//  3. the event loop, until the window is closed (SIGTERM and SIGHUP close it too) or
//     the program asked to end;
//  4. clean-up: window hidden and destroyed (FormDestroy, Timer1 stops), Table1 and
//     Table2 closed and ExcelApplication1 let go, then PlcServer released; exit code 0,
//     or kExitTickFailed when a poll tick failed and ended the program (so a supervisor
//     can tell it from a normal end).
// UI thread; needs a QApplication.
#include <functional>

#include "app/station.h"

namespace velta {

class StationSummons;
class TForm1;

struct ProgramHooks {
  // Runs once the window exists, before FormCreate (the program attaches its dialogs).
  std::function<void(Station&, TForm1&)> windowBuilt;
  // Runs just before the event loop starts.
  std::function<void(Station&, TForm1&)> running;
  // Runs once the program ends, before anything is cleaned up (also when the window
  // never ran): what was given a reference to the station lets go of it.
  std::function<void(Station&)> ending;
  // Where a second start on the same station root asks for the window: while the window
  // lives, each request brings it forward (raised, shown, activated). Null: nobody asks.
  StationSummons* door = nullptr;
};

inline constexpr int kExitTickFailed = 2;

int RunProgram(const PlatformServices& services, const ProgramHooks& hooks = {});

}  // namespace velta
