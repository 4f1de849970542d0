// What the setup and progress windows need of the window that starts a
// run, and all they know of it: the worklist to convert, a line of status
// to show while the run goes on, and word that the run has ended. The main
// window implements it; tests give a small fake, so that both windows are
// built and tried without the main window.
#pragma once

#include <QString>
#include <QStringList>

class IRunHost {
 public:
  // The worklist as it stands, one full path per entry.
  virtual QStringList Worklist() const = 0;
  // A line about the run under way; an empty text ends it.
  virtual void ShowStatus(const QString& text) = 0;
  // The run has ended, also after Cancel; called before its summary shows.
  virtual void RunEnded() = 0;

 protected:
  ~IRunHost() = default;
};
