// The rows of the built-in formats.
#pragma once

// Appends one row per built-in format to the format table, in registry
// order. Called once, by StartImageEngine.
void RegisterBuiltInFormats();
