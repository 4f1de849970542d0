/*
 * Factories that pass sole ownership of each suite to the caller.
 */
#pragma once

#include <QObject>
#include <memory>

std::unique_ptr<QObject> MakeFormatDialogsTest();
std::unique_ptr<QObject> MakeGeneralDialogsTest();
std::unique_ptr<QObject> MakeLoaderTest();
