// A stand-in for the main window as the setup and progress windows see it:
// a fixed worklist, and a record of the status lines shown and of the runs
// ended.
#pragma once

#include <QStringList>

#include "app/gui/runhost.h"

class FakeRunHost final : public IRunHost {
 public:
  FakeRunHost() = default;
  explicit FakeRunHost(QStringList entries) : worklist(std::move(entries)) {}

  QStringList Worklist() const override { return worklist; }
  void ShowStatus(const QString& text) override { statuses << text; }
  void RunEnded() override { ++runsEnded; }

  QStringList worklist;
  QStringList statuses;  // every line shown, the empty one that ends a run included
  int runsEnded = 0;
};
