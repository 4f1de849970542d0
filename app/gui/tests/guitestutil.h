// Helpers of the window tests: answering message boxes, a slow engine,
// scratch folders and small files.
#pragma once

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/imageengine.h"

// Answers every message box that becomes the active modal window while it
// lives, recording its text; onBox, when set, runs first, while the box is
// still open.
class BoxAnswerer : public QObject {
  Q_OBJECT
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
  QStringList texts;
  QMessageBox::StandardButton answer;
  std::function<void()> onBox;

 private:
  QTimer timer_;
};

// Wraps an engine; every load first runs onLoad (on the converting thread,
// with the number of loads begun before it), then waits loadDelay. onLoad
// lets a test act at a known point of the run instead of at a guessed time.
class SlowEngine final : public IImageEngine {
 public:
  explicit SlowEngine(IImageEngine& inner) : inner_(inner) {}
  std::unique_ptr<IImageJob> NewJob() override;
  bool IsKnownFileExtension(const std::filesystem::path& p) override { return inner_.IsKnownFileExtension(p); }
  int32_t DetectFormat(const std::filesystem::path& p) override { return inner_.DetectFormat(p); }
  std::string FormatName(int32_t f) override { return inner_.FormatName(f); }
  std::chrono::milliseconds loadDelay{0};
  std::function<void(int loadIndex)> onLoad;
  std::atomic<int> loads{0};
  std::atomic<int> begun{0};

 private:
  IImageEngine& inner_;
};

void WriteFile(const QString& path, const QByteArray& bytes);
// Makes the folder name inside dir (and its parents); answers its path.
QString MakeFolder(const QTemporaryDir& dir, const QString& name);
// The item of a main window's menu with these captions (ignoring '&').
class QAction;
class QMainWindow;
QAction* MenuItem(QMainWindow& window, const QString& menu, const QString& item);
QByteArray ReadFile(const QString& path);
// A copy of a real image of the corpus (skips the test when it is absent).
QString CorpusFile(const QString& relative);
