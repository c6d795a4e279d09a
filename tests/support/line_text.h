#pragma once

// What crossed the line, as readable text for comparisons.

#include "sim_reader.h"

#include <QString>
#include <string>

// The frames a reader received, as readable text ("V\r" -> "V\\r").
QString framesOf(const sim::SimReader& reader);
// Printable form of bytes: \r, \n, \0 and \xNN escapes.
QString printable(const std::string& bytes);
