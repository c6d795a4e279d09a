#pragma once

// What each of quar-zt-sim's readers holds and is called: told apart by a
// serial number in its identification, its records and its link's name.

#include "sim_options.h"
#include "sim_reader.h"

#include <QString>
#include <string>

namespace simtool {

// "SIM0001" for reader 1.
std::string serialNumber(int reader);

// Record `record` (from 1) of reader `reader` (from 1): "R01 000001 " and
// filler letters, cut or filled to exactly `length` characters.
std::string recordText(int reader, int record, int length);

// Reader `reader` (from 1) as the options describe it.
sim::ReaderState readerState(int reader, const Options& options);

// Its link's name, as Linux names a USB adapter under /dev/serial/by-id/.
QString linkName(int reader);

} // namespace simtool
