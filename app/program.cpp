#include "app/program.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "platform/error.h"
#include "platform/station_log.h"
#include "platform/station_summons.h"
#include "platform/termination_signals.h"
#include "ui/form1.h"
#include "ui/record_grid_binding.h"

namespace velta {

namespace {

// Un-minimised, on top and active, as far as the window manager lets a program ask.
void bringForward(QWidget& window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int RunProgram(const PlatformServices& services, const ProgramHooks& hooks) {
  Station station(services);

  // Building the window.
  auto form = std::make_unique<TForm1>(station.form(), station, services.dialogs);
  form->bindRecordModel(&station.gridModel());
  auto grid = std::make_unique<RecordGridBinding>(*form->DBGrid1(), station.table1());
  station.AnimateWindow = [w = form.get()](int ms) { w->AnimateWindow(ms); };
  if (hooks.windowBuilt) hooks.windowBuilt(station, *form);
  if (hooks.door)
    hooks.door->setOnSummoned([w = form.get()] {
      LogLine(QStringLiteral("a second start on this station root asked for the window; it is brought forward"));
      bringForward(*w);
    });
  // Closed before the window goes: no request may reach a destroyed window.
  const auto closeDoor = [&hooks] {
    if (hooks.door) hooks.door->setOnSummoned({});
  };
  try {
    station.excelApplication1().Connect();
  } catch (const std::exception& e) {
    LogLine(QStringLiteral("the spreadsheet program cannot be connected (%1); the station ends with exit code 1")
                .arg(exceptionText(e)));
    services.dialogs.showError(QStringLiteral("Application Error"),
                               errorDisplayText(exceptionText(e)));
    if (hooks.ending) hooks.ending(station);
    closeDoor();
    grid.reset();
    form.reset();
    station.closeWindowComponents();
    station.releasePlcServer();
    return 1;
  }

  // Start-up steps, then the running state. SIGTERM and SIGHUP (a service manager, a
  // log-out) close the window, so they end the program the same clean way.
  form->runFormCreate();
  form->show();
  form->enableTicks();
  int endedBySignal = 0;
  TerminationSignals endSignals([w = form.get(), &endedBySignal](int signalNumber) {
    LogLine(QStringLiteral("signal %1, closing the station").arg(signalNumber));
    endedBySignal = signalNumber;
    w->close();
  });
  if (hooks.running) hooks.running(station, *form);
  QApplication::exec();

  // Clean-up in its order.
  if (hooks.ending) hooks.ending(station);
  form->hide();
  closeDoor();
  grid.reset();
  form.reset();
  station.closeWindowComponents();
  station.releasePlcServer();
  const PollCycle& poll = station.pollCycle();
  const int code = poll.tickFailed() ? kExitTickFailed : 0;
  const QString why = poll.tickFailed()        ? QStringLiteral("a poll tick failed")
                      : poll.shutdownOrdered() ? QStringLiteral("the PLC ordered the power-off")
                      : endedBySignal          ? QStringLiteral("signal %1").arg(endedBySignal)
                                               : QStringLiteral("the window was closed");
  LogLine(QStringLiteral("the station ends with exit code %1 (%2)").arg(code).arg(why));
  return code;
}

}  // namespace velta
