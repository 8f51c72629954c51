#pragma once

#include "platform/RegularFile.h"

#include <QString>

#include <cstdint>

class QWidget;

// Why a file the operator opened was not taken. The file readers' own
// result codes use these numbers, so that every page tells a refusal from
// one table: which file, and why.
enum FileLoadCode : std::int16_t {
    LoadAccepted = 0,
    LoadDamaged = 1,          // damaged or cut short
    LoadOtherKind = 2,        // not a file of the kind the page opens
    LoadInMillimetres = 4,    // the program works in inches
    LoadInInches = 5,         // the program works in millimetres
    LoadDacForLinear = 6,     // a DAC palette opened for the linear one
    LoadLinearForDac = 7,     // the reverse
    LoadNoMemory = 8,         // memory for the file's content could not be had
    LoadNoThread = 9,         // the load's thread could not be made
    LoadAligned = 12,         // shots aligned on the interface echo
    LoadNewerVersion = 13,    // written by a newer version of the program
    LoadUnreadable = 14,      // the file cannot be opened or read
    LoadEmpty = 15,           // the file holds no bytes
    LoadTooLarge = 16,        // larger than a file of its kind can be
    LoadTooLargeForMemory = 17, // of its kind, but larger than the memory the program can have
};

// The code of an open that OpenRegularFile refused (LoadUnreadable,
// LoadEmpty, LoadTooLarge); LoadAccepted when it opened the file.
FileLoadCode FileOpenRefusal(platform::RegularFileOpen open);

// The reason of a refusal, in the current language; empty for
// LoadAccepted.
QString FileRefusalReason(int code);

// The whole message: the file's name (without its folder) on the first
// line, the reason below; empty for LoadAccepted.
QString FileRefusalMessage(const QString& path, int code);

// Shows the message in an error box over `owner` (ShowMessage: the box on
// top when null); nothing for LoadAccepted.
void TellFileRefusal(QWidget* owner, const QString& path, int code);
